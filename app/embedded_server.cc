#include "app/embedded_server.h"

#include "platform/data/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace app {

QString defaultServerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/invoice_server");
}

QString defaultDemoDatabase() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share/invoice_host");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/demo.db");
}

EmbeddedServer::~EmbeddedServer() { stop(); }

void EmbeddedServer::start(const QString& program, const QString& dbPath, int timeoutMs) {
    stop();
    process_.setProgram(program);
    process_.setArguments({QStringLiteral("--db"), dbPath, QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--demo")});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // The server must not outlive the host, even one that was killed: the kernel sends
    // it SIGTERM when the host goes away, and it then finishes its calls and exits.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();
    auto failure = [&](const QString& why) {
        const QString err = QString::fromUtf8(process_.readAllStandardError()).trimmed();
        stop();
        throw platform::Error(
            (QStringLiteral("Não foi possível iniciar o servidor de aplicação (%1): %2").arg(program, why) +
             (err.isEmpty() ? QString() : QStringLiteral("\n") + err))
                .toStdString());
    };
    if (!process_.waitForStarted(timeoutMs)) failure(process_.errorString());

    static const QRegularExpression listening(QStringLiteral("^listening on (.+):(\\d+)\\s*$"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!process_.canReadLine() && !process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (process_.state() != QProcess::Running) failure(QStringLiteral("o servidor terminou ao iniciar."));
            continue;
        }
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            const auto m = listening.match(line);
            if (m.hasMatch()) {
                host_ = m.captured(1);
                port_ = m.captured(2).toInt();
                return;
            }
        }
    }
    failure(QStringLiteral("o servidor não respondeu em %1 s.").arg(timeoutMs / 1000));
}

void EmbeddedServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();  // SIGTERM: the server finishes its calls and exits
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
    port_ = 0;
}

bool EmbeddedServer::running() const { return process_.state() == QProcess::Running; }

qint64 EmbeddedServer::processId() const { return process_.processId(); }

}  // namespace app
