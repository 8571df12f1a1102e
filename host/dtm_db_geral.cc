/*
 * Manages up to two named Qt SQL connections to one local database: the read-only one the queries
 * use and a writer opened on demand. Open picks the driver from the form of the location text, and
 * both connections go through openConnection, which probes the database before accepting it. The
 * connections live in Qt's registry under their names; the object keeps only the location, the
 * driver kind and the refresh counts. Close drops the writer first, then releases prepared
 * statements before the main connection goes.
 */
#include "host/dtm_db_geral.h"

#include "host/adoib_query.h"
#include "platform/data/errors.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace host {
namespace {

[[noreturn]] void fail(const QString& text) { throw platform::Error(text.toStdString()); }

// The scheme or an '=' selects PostgreSQL: "host=db dbname=x" qualifies, while a path without '='
// is taken as an SQLite file.
bool isPostgresLocation(const std::string& s) {
    return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0 || s.find('=') != std::string::npos;
}

// Fills a QPSQL connection from "postgresql://user:pw@host:port/db?k=v" or "k=v k='v w'".
void configurePostgres(QSqlDatabase& db, const QString& location) {
    QStringList options;
    // Keys with a setter of their own go straight to the connection; others, such as sslmode, are
    // collected as key=value for Qt's connect options.
    auto take = [&](const QString& key, const QString& value) {
        if (key == QLatin1String("host")) db.setHostName(value);
        else if (key == QLatin1String("port")) db.setPort(value.toInt());
        else if (key == QLatin1String("dbname")) db.setDatabaseName(value);
        else if (key == QLatin1String("user")) db.setUserName(value);
        else if (key == QLatin1String("password")) db.setPassword(value);
        else options << key + QLatin1Char('=') + value;
    };
    if (location.startsWith(QLatin1String("postgres"))) {
        const QUrl url(location);
        if (!url.isValid()) fail(QStringLiteral("Endereço PostgreSQL inválido para o banco local."));
        if (!url.host().isEmpty()) db.setHostName(url.host());
        if (url.port() > 0) db.setPort(url.port());
        // The URL path starts with a slash that is not part of the name: "/notas" gives "notas".
        db.setDatabaseName(url.path().mid(1));
        if (!url.userName().isEmpty()) db.setUserName(url.userName());
        if (!url.password().isEmpty()) db.setPassword(url.password());
        // Query items are applied last, so "?host=/tmp" replaces the host taken from the URL
        // itself.
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) take(item.first, item.second);
    } else {
        int i = 0;
        const int n = int(location.size());
        while (i < n) {
            while (i < n && location[i].isSpace()) ++i;
            const int eq = int(location.indexOf('=', i));
            // Trailing blanks end the scan here, before the missing '=' could count as an error.
            if (i >= n) break;
            if (eq < 0) fail(QStringLiteral("Texto de conexão PostgreSQL inválido para o banco local."));
            const QString key = location.mid(i, eq - i).trimmed();
            QString value;
            i = eq + 1;
            // A quoted value may hold blanks, and a backslash keeps the next character as it is:
            // 'a\'b c' gives a'b c.
            if (i < n && location[i] == '\'') {
                for (++i; i < n && location[i] != '\''; ++i) {
                    if (location[i] == '\\' && i + 1 < n) ++i;
                    value += location[i];
                }
                // Steps over the closing quote; if there was none, i passes n and the outer loop
                // ends.
                ++i;
            } else {
                while (i < n && !location[i].isSpace()) value += location[i++];
            }
            take(key, value);
        }
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

}  // namespace

namespace {

void dropConnection(const QString& name) {
    {
        // The handle stays inside this block because Qt wants no QSqlDatabase copy alive when
        // removeDatabase runs. The false argument keeps database() from opening a closed
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Opens the Qt SQL connection `name` on the local database; raises platform::Error (and
// leaves no connection behind) when it cannot.
void openConnection(const QString& name, const QString& location, bool pg, bool readOnly) {
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        // Resetting the local handle lets go of the connection before its name is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        fail(QStringLiteral("O driver do banco de dados local (%1) não está instalado.")
                 .arg(pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite")));
    }
    if (pg) {
        configurePostgres(db, location);
    } else {
        db.setDatabaseName(location);
        // Either mode waits up to 5000 ms for a lock held by another process before a statement
        // fails.
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    // The error text is copied out first, so that the probe query is gone, and then the handle,
    // before the connection is dropped.
    QString error;
    if (!db.open()) {
        error = db.lastError().text();
    } else {
        // Opening is lazy for SQLite: read the catalogue to reject a file that is not a
        // database; make read-only PostgreSQL sessions read only.
        QSqlQuery probe(db);
        const QString sql = pg && readOnly ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                            : pg           ? QStringLiteral("SELECT 1")
                                           : QStringLiteral("SELECT count(*) FROM sqlite_master");
        if (!probe.exec(sql)) error = probe.lastError().text();
    }
    if (!error.isEmpty()) {
        db = QSqlDatabase();
        dropConnection(name);
        fail(QStringLiteral("Não foi possível abrir o banco de dados local %1: %2")
                 .arg(pg ? QStringLiteral("(PostgreSQL)") : location, error));
    }
}

}  // namespace

void TdtmDBGeral::Open(const std::string& location) {
    // Closing first means a failed Open leaves the module disconnected; location_ and postgres_
    // are set only after success, and copyWriter relies on them.
    Close();
    if (location.empty()) fail(QStringLiteral("Nenhum banco de dados local foi configurado."));
    const QString qlocation = QString::fromStdString(location);
    const bool pg = isPostgresLocation(location);
    if (!pg && !QFileInfo(qlocation).isFile())
        fail(QStringLiteral("Banco de dados local não encontrado: %1.").arg(qlocation));
    openConnection(QLatin1String(kConnectionName), qlocation, pg, true);
    location_ = location;
    postgres_ = pg;
}

QSqlDatabase TdtmDBGeral::copyWriter() {
    if (!Connected()) fail(QStringLiteral("O banco de dados local não está aberto."));
    const QString name = QLatin1String(kCopyConnectionName);
    // An open writer is reused; a missing or closed one is opened with the location and driver of
    // the main connection, which is why that one must be connected.
    if (!QSqlDatabase::contains(name) || !QSqlDatabase::database(name, false).isOpen())
        openConnection(name, QString::fromStdString(location_), postgres_, false);
    return QSqlDatabase::database(name, false);
}

void TdtmDBGeral::Close() {
    // The writer is dropped on its own, before the early return, so it goes even when there is no
    // main connection.
    if (QSqlDatabase::contains(QLatin1String(kCopyConnectionName))) dropConnection(QLatin1String(kCopyConnectionName));
    if (!QSqlDatabase::contains(QLatin1String(kConnectionName))) return;
    TADOIBQuery::ReleasePrepared();  // no statement may outlive its connection
    dropConnection(QLatin1String(kConnectionName));
    location_.clear();
    postgres_ = false;
}

bool TdtmDBGeral::Connected() const {
    // Checking the registry first and passing false keeps this a plain question that opens
    // nothing.
    return QSqlDatabase::contains(QLatin1String(kConnectionName)) &&
           QSqlDatabase::database(QLatin1String(kConnectionName), false).isOpen();
}

bool TdtmDBGeral::IsPostgres() const { return postgres_; }

QSqlDatabase TdtmDBGeral::adcGeral() const {
    if (!Connected()) fail(QStringLiteral("O banco de dados local não está aberto."));
    return QSqlDatabase::database(QLatin1String(kConnectionName), false);
}

void TdtmDBGeral::refreshTables(const std::vector<std::string>& tables) {
    // Queries read every row and finish their statement, and no transaction is ever held
    // open here, so the next read starts a fresh snapshot; what is left is to record the
    // refresh and tell whoever keeps derived data.
    QStringList names;
    for (const std::string& t : tables) {
        names << QString::fromStdString(t);
        // A table's first refresh starts its count at 1; a name listed twice in one call counts
        // twice.
        auto it = std::find_if(refreshes_.begin(), refreshes_.end(), [&](auto& p) { return p.first == t; });
        if (it == refreshes_.end()) refreshes_.emplace_back(t, 1);
        else ++it->second;
    }
    emit tablesRefreshed(names);
}

int TdtmDBGeral::refreshCount(const std::string& table) const {
    for (const auto& p : refreshes_)
        if (p.first == table) return p.second;
    // 0 means never refreshed; a caller can keep the number it last saw and compare it to notice
    // new data.
    return 0;
}

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral* instance = new TdtmDBGeral;  // lives until exit, like the host's module
    return *instance;
}

}  // namespace host
