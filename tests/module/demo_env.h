// What the module tests run against: a demo database made once per test program, the
// host's local database opened on it, and the application server serving it.
#pragma once

#include <functional>
#include <string>

namespace server {
struct ServerSettings;
}

namespace cottest {

// Path of the demo database (a temporary folder removed when the program ends).
const std::string& demoDatabase();

// Connection string of a PostgreSQL schema holding the same demo data (made once per
// program), or empty when no test server is configured (INVOICE_TEST_PG).
const std::string& demoPostgres();

// Opens the host's local database on the demo database, read only, as the host does.
void openLocalDatabase();

// Changes the demo server's settings before it starts (a program whose tests reach the
// tax authority's stand-in points the NF-e services at it). Call before startDemoServer.
void adjustDemoServer(std::function<void(server::ServerSettings&)> adjust);

// Starts the application server in-process on the demo database on a free loopback port
// (once per program) and points the host settings at it and at the local database.
void startDemoServer();
// Points the host settings at another server on loopback (a scripted one).
void pointHostAt(int port);
int demoServerPort();
// Stops the server; the test program's main calls it before the application ends.
void stopDemoServer();

}  // namespace cottest
