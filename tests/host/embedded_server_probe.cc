// Starts the embedded server, prints its process id, then ends without any clean-up, as a
// host that was killed would.
#include "app/embedded_server.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    try {
        app::EmbeddedServer server;
        server.start(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::printf("%lld\n", static_cast<long long>(server.processId()));
        std::fflush(stdout);
        ::_exit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
