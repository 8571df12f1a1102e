/*
 * Keeps local invoice rows in step with what was sent to the server. An observer notes, per table,
 * the invoices each sent delta touched; a later refresh reads those invoices back from the server
 * and replaces their local rows in one transaction. The delta supplies only keys, never the values
 * written. When the local database turns out to be the server's own store, the keys are dropped
 * without copying. Keys leave the pending list only after a refresh succeeds, so a failed one can
 * be repeated.
 */
#include "host/local_copy.h"

#include "host/consiste.h"
#include "host/dtm_db_geral.h"
#include "host/net/net_connection.h"
#include "host/settings.h"
#include "platform/data/delta.h"
#include "platform/data/errors.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"

#include <QDate>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace host::LocalCopy {
namespace {

using InvoiceKey = std::pair<std::string, std::string>;  // CDFILIAL, NRINVOICE in code form

[[noreturn]] void fail(const std::string& text) { throw platform::Error(text); }

// The server a delta went to, as the sending connection reached it.
struct ServerAddress {
    std::string host;
    int port = 0;
    std::string tlsRoots;
    int deadlineMs = 0;
    int maxMessageMb = 0;
    // Compares all five fields, so a change of deadline or message size alone also makes
    // connectionTo build a new connection.
    bool operator==(const ServerAddress&) const = default;
};

// Null means the method's delta is not tracked. The names returned here serve as keys of pending_,
// as the cases tested in fetch and as table names in write, so the spellings must agree in all of
// them.
const char* tableOfMethod(std::string_view method) {
    if (method == "SetInvoice") return "INVOICE";
    if (method == "SetItens") return "ITEMINVOICE";
    if (method == "SetDadosAdi") return "DADOSADICINV";
    return nullptr;
}

// A value that holds no text, such as a null, gives an empty string. Text that rdm::codeForm
// cannot convert is kept trimmed, so the row still yields a key.
std::string codeForm(const platform::Value& v, int width) {
    const std::string* text = std::get_if<std::string>(&v);
    if (!text) return {};
    return rdm::codeForm(*text, width).value_or(std::string(platform::trimmed(*text)));
}

// The invoices whose rows a delta inserted, changed or deleted (a changed key counts both).
std::set<InvoiceKey> invoicesOf(std::string_view bytes) {
    const platform::Delta delta = platform::Delta::decode(bytes);
    const int branch = platform::findFieldIndex(delta.fields, "CDFILIAL");
    const int number = platform::findFieldIndex(delta.fields, "NRINVOICE");
    std::set<InvoiceKey> keys;
    // Without both key fields no invoice can be identified, so the delta adds nothing to the
    // pending keys.
    if (branch < 0 || number < 0) return keys;
    // An empty side of a row is skipped because indexing it would read past its end. A row moved
    // from invoice 12 to 13 yields both keys, so the local rows of 12 are refreshed too; an edit
    // that keeps the key yields it twice and the set stores it once.
    for (const platform::DeltaRow& row : delta.rows)
        for (const auto* values : {&row.before, &row.after})
            if (!values->empty())
                keys.emplace(codeForm((*values)[std::size_t(branch)], 4), codeForm((*values)[std::size_t(number)], 10));
    return keys;
}

// ---- the local side -------------------------------------------------------------------

QString sqlName(const std::string& name) {
    // Our own table and field names; anything else never reaches the SQL text.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            fail("Nome inválido para a cópia local: \"" + name + "\".");
    return QString::fromStdString(name);
}

// Turns Qt's false return into an exception, which write relies on to roll back.
void run(QSqlQuery& q) {
    if (!q.exec()) fail(q.lastError().text().toStdString());
}

QVariant valueOf(const platform::Packet& p, std::size_t col, std::size_t row) {
    const platform::FieldType type = p.fields()[col].type;
    if (p.isNull(col, row)) {
        // A null still carries its column's type, so the driver binds a typed NULL and not an
        // untyped one.
        return type == platform::FieldType::Float     ? QVariant(QMetaType(QMetaType::Double))
               : type == platform::FieldType::Integer ? QVariant(QMetaType(QMetaType::LongLong))
                                                      : QVariant(QMetaType(QMetaType::QString));
    }
    switch (type) {
    case platform::FieldType::Float: return p.number(col, row);
    case platform::FieldType::Integer: return qlonglong(p.integer(col, row));
    case platform::FieldType::Date:  // stored as 'yyyy-MM-dd' text, as the server stores dates
        // The packet holds days counted from 1970-01-01: 0 gives '1970-01-01' and 31 gives
        // '1970-02-01'.
        return QDate(1970, 1, 1).addDays(p.date(col, row).days).toString(Qt::ISODate);
    case platform::FieldType::Text: break;
    }
    const std::string_view t = p.text(col, row);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Only the table name enters the SQL text, after sqlName has checked it; the key values are bound.
// It does not open a transaction, so it counts on the one write has begun.
void deleteRows(QSqlDatabase& db, const std::string& table, const InvoiceKey& key) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE CDFILIAL = ? AND NRINVOICE = ?").arg(sqlName(table)));
    q.addBindValue(QString::fromStdString(key.first));
    q.addBindValue(QString::fromStdString(key.second));
    run(q);
}

// The invoice's local rows of `table` become the packet's rows: the packet's fields that
// the local table has are written, the others (names the server joins in) are not stored.
void replaceRows(QSqlDatabase& db, const std::string& table, const InvoiceKey& key, const platform::Packet& rows) {
    // PostgreSQL folds the unquoted names it was created with to lower case.
    QSqlRecord local = db.record(QString::fromStdString(table));
    if (local.isEmpty()) local = db.record(QString::fromStdString(table).toLower());
    if (local.isEmpty()) fail("o banco local não tem a tabela " + table);
    // The three lists grow together, so placeholder i takes packet column columns[i]. If a packet
    // has CDFILIAL, a joined name and NRINVOICE, and the table lacks the joined name, columns is
    // {0, 2}, the marks are "?,?" and placeholder 1 reads packet column 2.
    std::vector<std::size_t> columns;
    QStringList names, marks;
    for (std::size_t c = 0; c < rows.fields().size(); ++c) {
        const std::string& name = rows.fields()[c].name;
        for (int i = 0; i < local.count(); ++i)
            if (local.fieldName(i).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
                columns.push_back(c);
                names << sqlName(name);
                marks << QStringLiteral("?");
                break;
            }
    }
    // Deleting first makes this a replacement: rows the server no longer has disappear, and an
    // empty packet leaves the invoice with no rows in this table. The delete and the inserts share
    // the caller's transaction, so a failed insert brings the old rows back.
    deleteRows(db, table, key);
    if (rows.rowCount() == 0) return;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(sqlName(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
        fail(insert.lastError().text().toStdString());
    // The statement is prepared once and run for each row. Every placeholder is bound again each
    // time, nulls included, so no value carries over from the row before.
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        for (std::size_t i = 0; i < columns.size(); ++i) insert.bindValue(int(i), valueOf(rows, columns[i], r));
        run(insert);
    }
}

// Builds the text that isServerStore compares with the server's GetStoreIdentity answer. The
// comparison is exact, so prefix, order and separators must stay as the server writes them; a
// difference would make a shared store look like a separate one. A SQLite example is
// "sqlite:myhost:/data/local.db".
std::string localIdentity() {
    TdtmDBGeral& dm = dtmDBGeral();
    if (dm.IsPostgres()) {
        QSqlQuery q(dm.adcGeral());
        if (!q.exec(QStringLiteral("SELECT system_identifier::text, current_database(), current_schema() "
                                   "FROM pg_control_system()")) ||
            !q.next())
            fail("a identificação do banco local não pôde ser lida: " + q.lastError().text().toStdString());
        return "postgresql:" + q.value(0).toString().toStdString() + ":" + q.value(1).toString().toStdString() + ":" +
               q.value(2).toString().toStdString();
    }
    // The canonical path resolves symbolic links and relative parts, so two ways of naming one
    // file give the same identity. Qt returns an empty string when the file does not exist.
    const QString path = QFileInfo(QString::fromStdString(dm.location())).canonicalFilePath();
    char machine[256] = {};  // named as the server names its own machine
    // The last byte is withheld from gethostname and stays zero, so the name is terminated even if
    // it was cut. On failure the name is left empty.
    if (gethostname(machine, sizeof machine - 1) != 0) machine[0] = '\0';
    return "sqlite:" + std::string(machine) + ":" + path.toStdString();
}

// ---- the copier ------------------------------------------------------------------------

// What one invoice's refresh writes: the header row and the named child table's rows, each
// when that table is refreshed.
struct InvoiceRows {
    InvoiceKey key;
    std::optional<platform::Packet> header;
    std::optional<platform::Packet> children;
};

// Holds the pending keys between the sending of deltas and the refresh. Noting keys may happen on
// other threads and touches neither network nor database; refresh does the slow work and takes the
// mutex only for short reads and updates of the shared maps.
class Copier {
public:
    static Copier& instance() {
        static Copier* copier = new Copier;  // lives until exit, like the data module
        return *copier;
    }

    void noteSent(const TNetConnection& sender, std::string_view method, std::string_view delta) {
        const char* table = tableOfMethod(method);
        const HostSettings& settings = currentSettings();
        if (!table || settings.localDatabase.empty() || settings.localIsServerStore()) return;
        const ServerAddress address{sender.Host(), sender.Port(), sender.tlsRootCertificates(), sender.deadlineMs(),
                                    sender.maxMessageMb()};
        {
            // A store already known to be the server's needs no keys (no delta decoded).
            std::lock_guard lock(mutex_);
            // Only a known "same store" answer ends the work here. With a "different" answer, or
            // none yet, the keys are collected and refresh settles the question.
            const auto known = sameStore_.find(storeKey(address, settings.localDatabase));
            if (known != sameStore_.end() && known->second) return;
        }
        // Decoding is done without the lock, so a large delta does not hold up other threads.
        std::set<InvoiceKey> keys = invoicesOf(delta);
        std::lock_guard lock(mutex_);
        // merge adds the new keys and passes over those already pending, so an invoice sent
        // several times is fetched once. The address is stored under the same lock, so refresh
        // never sees keys without one.
        pending_[table].merge(keys);
        address_ = address;
    }

    // Returns true only when rows were copied; false means nothing was pending or the local
    // database is the server's store. An exception from connecting, reading or writing passes
    // through before any key is erased, so the same invoices are tried again next time.
    bool refresh(const std::string& table) {
        std::set<InvoiceKey> keys;
        ServerAddress address;
        {
            std::lock_guard lock(mutex_);
            const auto it = pending_.find(table);
            if (it == pending_.end() || it->second.empty() || !address_) return false;
            // Working on copies lets the mutex go before the server is contacted, so senders are
            // not blocked during the transfer.
            keys = it->second;
            address = *address_;
        }
        TNetConnection& conn = connectionTo(address);
        const bool copy = !isServerStore(conn, address);
        if (copy) write(table, fetch(conn, table, keys));
        std::lock_guard lock(mutex_);
        // Also runs when nothing was copied because the stores are the same, since those keys need
        // no further work.
        for (const InvoiceKey& k : keys) pending_[table].erase(k);  // keys noted meanwhile stay
        return copy;
    }

    std::size_t pending(const std::string& table) {
        std::lock_guard lock(mutex_);
        // Uses find because operator[] would add an empty entry for a table that was merely asked
        // about.
        const auto it = pending_.find(table);
        return it == pending_.end() ? 0 : it->second.size();
    }

private:
    TNetConnection& connectionTo(const ServerAddress& a) {
        // One connection is kept and reused while the address stays equal; a different address
        // replaces it and destroys the old one.
        if (!conn_ || connAddress_ != a) {
            conn_ = std::make_unique<TNetConnection>();
            conn_->setHost(a.host);
            conn_->setPort(a.port);
            conn_->setTlsRootCertificates(a.tlsRoots);
            conn_->setDeadlineMs(a.deadlineMs);
            conn_->setMaxMessageMb(a.maxMessageMb);
            connAddress_ = a;
        }
        // Stands outside the block above so that a kept connection that has closed, or whose first
        // Open failed, is opened again.
        if (!conn_->Connected()) conn_->Open();
        return *conn_;
    }

    static std::string storeKey(const ServerAddress& a, const std::string& localDatabase) {
        return a.host + ":" + std::to_string(a.port) + "|" + localDatabase;
    }

    // Asks the server once per address and local database, then answers from sameStore_. The mutex
    // is released during the call to the server. If reading either identity raises, nothing is
    // remembered and the next refresh asks again.
    bool isServerStore(TNetConnection& conn, const ServerAddress& a) {
        const std::string key = storeKey(a, dtmDBGeral().location());
        {
            std::lock_guard lock(mutex_);
            const auto known = sameStore_.find(key);
            if (known != sameStore_.end()) return known->second;
        }
        const std::string server = Consiste::CheckResultServ(conn.AppServer().GetStoreIdentity(), true, 0);
        const bool same = server == localIdentity();
        std::lock_guard lock(mutex_);
        sameStore_[key] = same;
        return same;
    }

    static platform::Packet packetOf(ServerResult&& result) {
        return platform::Packet::decode(Consiste::CheckResultServ(std::move(result), true, 0));
    }

    // Everything is read from the server before the local transaction starts.
    static std::vector<InvoiceRows> fetch(TNetConnection& conn, const std::string& table,
                                          const std::set<InvoiceKey>& keys) {
        InvoiceServer& s = conn.AppServer();
        std::vector<InvoiceRows> out;
        for (const InvoiceKey& k : keys) {
            // The table decides what is read: INVOICE reads the header alone, ITEMINVOICE the
            // header and the items, DADOSADICINV its own rows alone. A member left empty tells
            // write to leave that part untouched, unlike a packet with zero rows, which clears it.
            InvoiceRows rows{k, std::nullopt, std::nullopt};
            if (table == "INVOICE" || table == "ITEMINVOICE")
                rows.header = packetOf(s.GetInvoiceRow(k.first, k.second));
            if (table == "ITEMINVOICE") rows.children = packetOf(s.GetItens(k.first, k.second));
            if (table == "DADOSADICINV") rows.children = packetOf(s.GetDadosAdi(k.first, k.second));
            out.push_back(std::move(rows));
        }
        return out;
    }

    static void write(const std::string& table, const std::vector<InvoiceRows>& invoices) {
        QSqlDatabase db = dtmDBGeral().copyWriter();
        // Stands before the try block because there is nothing to roll back if the transaction
        // never began.
        if (!db.transaction()) fail(db.lastError().text().toStdString());
        try {
            // All invoices share one transaction, so a failure on the third also undoes the first
            // two and agrees with refresh keeping all their keys.
            for (const InvoiceRows& r : invoices) {
                if (r.header) {
                    // The header goes before the children: if its packet is empty this call only
                    // deletes, and the loop below then clears both child tables for the key.
                    replaceRows(db, "INVOICE", r.key, *r.header);
                    if (r.header->rowCount() == 0)  // gone from the server with its items and messages
                        for (const char* child : {"ITEMINVOICE", "DADOSADICINV"}) deleteRows(db, child, r.key);
                }
                if (r.children) replaceRows(db, table, r.key, *r.children);
            }
            // A failed commit raises inside the try block, so it takes the same rollback path as a
            // failed statement.
            if (!db.commit()) fail(db.lastError().text().toStdString());
        } catch (...) {
            db.rollback();
            throw;
        }
    }

    std::mutex mutex_;  // pending_, address_ and sameStore_: deltas may be sent from other threads
    std::map<std::string, std::set<InvoiceKey>> pending_;
    // Empty until the first delta is noted; refresh returns false while it is.
    std::optional<ServerAddress> address_;
    std::map<std::string, bool> sameStore_;  // by server address and local database
    // Used on the user-interface thread only.
    std::unique_ptr<TNetConnection> conn_;
    // The settings conn_ was built with; meaningful only once conn_ exists, which is why
    // connectionTo tests conn_ first.
    ServerAddress connAddress_;
};

// The value is never read: initialising it registers the observer during static initialisation, so
// no caller has to switch the tracking on.
const bool g_watching = [] {
    TNetConnection::setSentDeltaObserver([](const TNetConnection& sender, std::string_view method, std::string_view delta) {
        Copier::instance().noteSent(sender, method, delta);
    });
    return true;
}();

}  // namespace

bool refresh(const std::string& table) { return Copier::instance().refresh(table); }

std::size_t pendingInvoices(const std::string& table) { return Copier::instance().pending(table); }

}  // namespace host::LocalCopy
