// SIGTERM, SIGINT and SIGHUP end the host at once, without questions (changes not yet
// confirmed are dropped): every event loop ends, the module is finalised and the embedded
// server is stopped.
#pragma once

namespace app {

// Installs the handlers; call once, after the QCoreApplication exists.
void quitOnTerminationSignals();

// True once a termination signal arrived. A signal that comes while start-up still runs
// (a message box before the main event loop) ends that box; the caller then skips the
// main loop.
bool terminationRequested();

}  // namespace app
