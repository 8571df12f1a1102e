// Export macro of the platform_report shared library.
#pragma once

#include <QtCore/qglobal.h>

#if defined(PLATFORM_REPORT_BUILD)
#define PLATFORM_REPORT_EXPORT Q_DECL_EXPORT
#else
#define PLATFORM_REPORT_EXPORT Q_DECL_IMPORT
#endif
