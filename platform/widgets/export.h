// Export macro of the platform_widgets shared library. Every class used on both sides of
// the module boundary carries it, so that qobject_cast and dynamic_cast work across it.
#pragma once

#include <QtCore/qglobal.h>

#if defined(PLATFORM_WIDGETS_BUILD)
#define PLATFORM_WIDGETS_EXPORT Q_DECL_EXPORT
#else
#define PLATFORM_WIDGETS_EXPORT Q_DECL_IMPORT
#endif
