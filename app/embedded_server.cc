#include "app/embedded_server.h"

#include "host/net/host_log.h"
#include "platform/data/errors.h"
#include "proto/listening_line.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace app {
namespace {

constexpr qint64 kLogRestartBytes = qint64{8} * 1024 * 1024;
// A server that ends this soon after its start kMaxQuickEnds times in a row is not started
// again: something keeps it from running, and restarting it forever would hide that.
constexpr int kQuickEndMs = 10000;
constexpr int kMaxQuickEnds = 3;

QString dataFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share/invoice_host");
    // The demo store and the server's log hold every invoice and client: the owner's only.
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

}  // namespace

QString defaultServerProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/invoice_server"); }

QString defaultDemoDatabase() { return dataFolder() + QStringLiteral("/demo.db"); }

QString defaultServerLog() { return dataFolder() + QStringLiteral("/invoice_server.log"); }

// The server makes the folder owner-only, and refuses one that others may enter.
QString defaultServerSocket() { return dataFolder() + QStringLiteral("/servidor/invoice.sock"); }

QString defaultUnsentChangesFolder() { return dataFolder() + QStringLiteral("/alteracoes-nao-enviadas"); }

EmbeddedServer::EmbeddedServer() {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] { drainOutput(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_, [this] { drainOutput(); });
    QObject::connect(&process_, &QProcess::finished, &process_,
                     [this](int code, QProcess::ExitStatus status) { finished(code, status); });
}

EmbeddedServer::~EmbeddedServer() { stop(); }

void EmbeddedServer::setLogFile(const QString& path) {
    logPath_ = path;
    log_.close();
}

void EmbeddedServer::openLog() {
    if (logPath_.isEmpty() || log_.isOpen()) return;
    log_.setFileName(logPath_);
    const bool restartLog = QFileInfo(logPath_).size() > kLogRestartBytes;
    // A log that cannot be written is no reason to refuse the server: its output is dropped.
    if (log_.open(restartLog ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append))
        log_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void EmbeddedServer::drainOutput() {
    if (!listening_) return;  // start() reads the output itself until the listening line
    openLog();
    for (auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        process_.setReadChannel(channel);
        const QByteArray bytes = process_.readAll();
        if (log_.isOpen() && !bytes.isEmpty()) {
            if (log_.size() > kLogRestartBytes) log_.resize(0);  // a long session's log starts anew
            log_.write(bytes);
            log_.flush();
        }
    }
    process_.setReadChannel(QProcess::StandardOutput);
}

void EmbeddedServer::finished(int exitCode, QProcess::ExitStatus status) {
    if (!listening_) return;  // asked to stop, or still starting (start() reports that)
    drainOutput();
    listening_ = false;
    host_.clear();
    port_ = 0;
    host::logHostLine(status == QProcess::CrashExit
                          ? "o servidor de aplicação terminou de forma anormal (sinal ou falha)"
                          : "o servidor de aplicação terminou com o código " + std::to_string(exitCode));
    // Not from inside the process's own signal: starting it again there is unsafe.
    QTimer::singleShot(0, &process_, [this] { restartAfterEnd(); });
}

void EmbeddedServer::restartAfterEnd() {
    if (listening_) return;  // started meanwhile by someone else
    quickEnds_ = quickEndWindow_.hasExpired() ? 1 : quickEnds_ + 1;
    if (quickEnds_ >= kMaxQuickEnds) {
        host::logHostLine("o servidor de aplicação terminou logo após iniciar várias vezes: não será reiniciado");
        if (onGaveUp)
            onGaveUp(
                "O servidor de aplicação terminou várias vezes logo após iniciar e não foi reiniciado. "
                "Feche o programa e abra-o novamente.");
        return;
    }
    try {
        restart();
    } catch (const std::exception& e) {
        host::logHostLine(std::string("o servidor de aplicação não pôde ser reiniciado: ") + e.what());
        if (onGaveUp) onGaveUp(e.what());
        return;
    }
    host::logHostLine("servidor de aplicação reiniciado em " + host_.toStdString());
    if (onRestarted) onRestarted();
}

void EmbeddedServer::start(const QString& program, const QString& dbPath, const QString& socketPath, int timeoutMs) {
    stop();
    program_ = program;
    dbPath_ = dbPath;
    socketPath_ = socketPath;
    process_.setProgram(program);
    QStringList args{QStringLiteral("--db"), dbPath, QStringLiteral("--socket"), socketPath, QStringLiteral("--demo")};
    if (maxMessageMb_ > 0) args << QStringLiteral("--max-message-mb") << QString::number(maxMessageMb_);
    process_.setArguments(args);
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

    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!process_.canReadLine() && !process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (process_.state() != QProcess::Running) failure(QStringLiteral("o servidor terminou ao iniciar."));
            continue;
        }
        while (process_.canReadLine()) {
            const auto address = rdm::parseListeningLine(process_.readLine().toStdString());
            if (!address) continue;
            host_ = QString::fromStdString(address->host);
            port_ = address->port;
            listening_ = true;
            quickEndWindow_ = QDeadlineTimer(kQuickEndMs);
            drainOutput();  // what came with the line, and the start-up messages on stderr
            return;
        }
    }
    failure(QStringLiteral("o servidor não respondeu em %1 s.").arg(timeoutMs / 1000));
}

void EmbeddedServer::restart(int timeoutMs) {
    if (program_.isEmpty()) throw platform::Error("O servidor de aplicação nunca foi iniciado.");
    start(program_, dbPath_, socketPath_, timeoutMs);
}

void EmbeddedServer::stop() {
    listening_ = false;
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();  // SIGTERM: the server finishes its calls and exits
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    host_.clear();
    port_ = 0;
    log_.close();
}

bool EmbeddedServer::running() const { return process_.state() == QProcess::Running; }

qint64 EmbeddedServer::processId() const { return process_.processId(); }

}  // namespace app
