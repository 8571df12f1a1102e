// The embedded application server: with no server configured, the host starts
// invoice_server over the demo database (created with the demo data on first use) on a
// Unix-domain socket in the user's data folder, which no other account of the machine can
// reach; notices when it ends unexpectedly, and stops it on exit.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <functional>
#include <string>

namespace app {

class EmbeddedServer {
public:
    EmbeddedServer();
    ~EmbeddedServer();  // stops the server
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Starts `program --db dbPath --socket socketPath --demo` and waits (up to timeoutMs)
    // for its "listening on unix:PATH" line. Raises platform::Error with the server's own
    // error output when it does not start. What the server writes afterwards (its call log)
    // is appended to the log file when one is set, else read and dropped: it never piles up
    // in the host's memory.
    void start(const QString& program, const QString& dbPath, const QString& socketPath, int timeoutMs = 30000);
    // Starts the same program on the same database and socket again.
    void restart(int timeoutMs = 30000);
    void stop();
    bool running() const;
    qint64 processId() const;  // 0 when not running

    // Where it listens, as a connection's host ("unix:/PATH") and port (0); empty and 0
    // while not listening.
    const QString& host() const { return host_; }
    int port() const { return port_; }

    // Where the server's output goes (appended; started anew whenever it passes a few
    // megabytes, so it never fills the disk). Empty: the output is dropped.
    void setLogFile(const QString& path);

    // Largest message the server sends or accepts, in MB, from the next start: the host's
    // own limit, so that both ends refuse the same messages. 0: the server's default.
    void setMaxMessageMb(int mb) { maxMessageMb_ = mb; }

    // A started server that ends without stop() being asked (killed, crashed) is started
    // again on the same database from the event loop, and the host's log says so; then
    // onRestarted runs. One that keeps ending soon after its start,
    // or cannot start again, is left stopped and onGaveUp gets the reason for the user.
    std::function<void()> onRestarted;
    std::function<void(const std::string& text)> onGaveUp;

private:
    void drainOutput();
    void finished(int exitCode, QProcess::ExitStatus status);
    void restartAfterEnd();
    void openLog();

    QProcess process_;
    QString program_;
    QString dbPath_;
    QString socketPath_;
    QString host_;
    int port_ = 0;
    int maxMessageMb_ = 0;
    bool listening_ = false;  // started and not asked to stop
    QDeadlineTimer quickEndWindow_;  // running until then counts as ending soon after the start
    int quickEnds_ = 0;  // consecutive ends soon after a start
    QString logPath_;
    QFile log_;
};

// invoice_server next to the host executable.
QString defaultServerProgram();
// The demo database in the user's data folder (the folder is created).
QString defaultDemoDatabase();
// The embedded server's log file, next to the demo database.
QString defaultServerLog();
// The embedded server's socket, in an owner-only folder of the user's data folder.
QString defaultServerSocket();
// Where the screens keep their unsent changes: a folder of the user's data folder.
QString defaultUnsentChangesFolder();

}  // namespace app
