// dtmDBGeral: the host's shared data module, holding the read-only connection `adcGeral`
// to the local database (SQLite file by default, PostgreSQL by setting) through Qt SQL.
#pragma once

#include "host/host_export.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <string>
#include <vector>

namespace host {

class HOST_EXPORT TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    // Qt SQL connection name of adcGeral.
    static constexpr const char* kConnectionName = "adcGeral";
    // Qt SQL connection name of the writer that keeps the local copy of the invoice tables.
    static constexpr const char* kCopyConnectionName = "adcGeralCopia";

    // Opens the local database read only: an SQLite file path (the file must exist; it is
    // never created here) or a PostgreSQL connection string ("postgresql://..." or
    // "key=value ..."), whose sessions are made read only. Replaces an open connection.
    // Raises platform::Error with a clear message when the database cannot be opened.
    void Open(const std::string& location);
    void Close();
    bool Connected() const;
    bool IsPostgres() const;
    const std::string& location() const { return location_; }

    // The connection the queries run on; raises platform::Error when it is not open.
    QSqlDatabase adcGeral() const;
    // A writable connection to the same local database, opened on first use and closed
    // with it: used only to copy the server's rows into a local database apart from the
    // server's store (host/local_copy.h); the queries never write. Raises platform::Error.
    QSqlDatabase copyWriter();

    // Ends any read snapshot of the connection so that later reads of `tables` see the
    // rows other processes committed, and announces the refresh.
    void refreshTables(const std::vector<std::string>& tables);
    int refreshCount(const std::string& table) const;

signals:
    void tablesRefreshed(const QStringList& tables);

private:
    std::string location_;
    bool postgres_ = false;
    std::vector<std::pair<std::string, int>> refreshes_;
};

// The process-wide data module.
HOST_EXPORT TdtmDBGeral& dtmDBGeral();

}  // namespace host
