// The server's listening line, as every program that starts the server reads it.
#include "proto/listening_line.h"

#include <gtest/gtest.h>

namespace {

// Pins both directions of the format. parseListeningLine splits a printed line into host and port,
// or gives an empty result when the text breaks any rule tried here. The host comes back without
// IPv6 brackets, trailing blanks and line ends are dropped, and a unix: address keeps its prefix
// and reports port 0.
TEST(ListeningLine, ReadsHostAndPortOfTheLineTheServerPrints) {
    struct Case {
        const char* line;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"listening on 127.0.0.1:47060", "127.0.0.1", 47060},
        {"listening on 127.0.0.1:1\r\n", "127.0.0.1", 1},
        {"listening on [::1]:65535\n", "::1", 65535},
        {"listening on app.example:8080  ", "app.example", 8080},
        {"listening on unix:/home/ana/.local/share/invoice_host/servidor/invoice.sock\n",
         "unix:/home/ana/.local/share/invoice_host/servidor/invoice.sock", 0},
    };
    for (const Case& c : cases) {
        const auto address = rdm::parseListeningLine(c.line);
        ASSERT_TRUE(address) << c.line;
        EXPECT_EQ(address->host, c.host) << c.line;
        EXPECT_EQ(address->port, c.port) << c.line;
    }
    // Round trip: the line built from "[::1]:7" must parse back to host ::1 and port 7.
    const auto written = rdm::parseListeningLine(rdm::listeningLine("[::1]:7"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->host, "::1");
    EXPECT_EQ(written->port, 7);
}

TEST(ListeningLine, AnythingElseIsNoListeningLine) {
    // Ports 0 and 65536 sit just outside the accepted 1 to 65535, and an IPv6 host without
    // brackets is refused.
    for (const char* line :
         {"", "listening on ", "listening on 127.0.0.1", "listening on :80", "listening on 127.0.0.1:0",
          "listening on 127.0.0.1:65536", "listening on 127.0.0.1:12x", "listening on 127.0.0.1:-5",
          "listening on 127.0.0.1:+5", "listening on ::1:80", "listening on []:80", "listening on a b:80",
          "servidor listening on 127.0.0.1:80", "Listening on 127.0.0.1:80", "listening on 127.0.0.1:99999999999",
          "listening on unix:", "listening on unix:relativo.sock"})
        EXPECT_FALSE(rdm::parseListeningLine(line)) << '"' << line << '"';
}

}  // namespace
