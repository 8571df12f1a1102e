// The one font the layout measures with and the renderer draws with.
#pragma once

#include "platform/report/report_export.h"

#include <QFont>
#include <QString>

namespace platform::report {

// A font of `units` tenths of a point, unhinted so that its metrics do not depend on the
// device it is drawn on.
PLATFORM_REPORT_EXPORT QFont reportFont(const QString& family, int units, bool bold, bool italic);

}  // namespace platform::report
