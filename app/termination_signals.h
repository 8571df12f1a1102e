// SIGTERM, SIGINT and SIGHUP end the host as closing its window does: the event loop
// quits, the module is finalised and the embedded server is stopped.
#pragma once

namespace app {

// Installs the handlers; call once, after the QCoreApplication exists.
void quitOnTerminationSignals();

}  // namespace app
