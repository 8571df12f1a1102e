// The embedded application server: with no server configured, the host starts
// invoice_server on a free loopback port over the demo database (created with the demo
// data on first use) and stops it on exit.
#pragma once

#include <QProcess>
#include <QString>

namespace app {

class EmbeddedServer {
public:
    EmbeddedServer() = default;
    ~EmbeddedServer();  // stops the server
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Starts `program --db dbPath --port 0 --demo` and waits (up to timeoutMs) for its
    // "listening on HOST:PORT" line. Raises platform::Error with the server's own error
    // output when it does not start.
    void start(const QString& program, const QString& dbPath, int timeoutMs = 30000);
    void stop();
    bool running() const;
    qint64 processId() const;  // 0 when not running

    const QString& host() const { return host_; }
    int port() const { return port_; }

private:
    QProcess process_;
    QString host_;
    int port_ = 0;
};

// invoice_server next to the host executable.
QString defaultServerProgram();
// The demo database in the user's data folder (the folder is created).
QString defaultDemoDatabase();

}  // namespace app
