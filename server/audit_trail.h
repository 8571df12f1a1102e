// The audit trail of one call: every stored record it inserts, changes or deletes, with
// who called, when (UTC) and which method, written in the call's own transaction just
// before its commit. A refused call rolls back and so leaves no audit row.
//
// Changes of one record within a call fold into one entry: an insert then changed stays
// an insert with the final values; two changes keep the first old and the last new value.
#pragma once

#include "server/caller.h"
#include "server/delta_apply.h"
#include "server/record_tables.h"
#include "server/storage/database.h"

#include <deque>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class AuditOperation : char { Insert = 'I', Modify = 'A', Delete = 'E' };

// One column of a record: its old and new value as stored text (absent: null).
struct AuditColumn {
    std::string_view name;
    platform::FieldType type;
    std::optional<std::string> before, after;
};

// Which record: its table, the invoice it belongs to, and the rest of its key as text
// ("3" for an item, "1/0000000007" for a fiscal note of series 1).
struct AuditRecord {
    std::string_view table;
    std::string branch, invoice;
    std::string key;
};

class AuditTrail {
public:
    AuditTrail(const Caller& caller, std::string_view method) : caller_(caller), method_(method) {}

    void record(const AuditRecord& record, AuditOperation op, std::vector<AuditColumn> columns);

    // Records of the three invoice tables, by their shape; keys are the stored keys. An
    // inserted row is kept as it is and turned into text only when it is written.
    void inserted(const TableShape& t, const RowKey& key, RowValues after);
    void modified(const TableShape& t, const RowKey& key, const RowValues& stored, const RowValues& after,
                  const ChangedColumns& changed);
    void deleted(const TableShape& t, const RowKey& key, const RowValues& stored);

    // Writes the entries; call inside the transaction, right before its commit.
    void write(Database& db);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        AuditRecord record;
        AuditOperation op;
        std::vector<AuditColumn> columns;
        // An insert by its table's shape holds its row instead of columns until written
        // or folded with a later change of the same record.
        const TableShape* shape = nullptr;
        RowValues row;
        bool dropped = false;
    };
    static AuditRecord recordOf(const TableShape& t, const RowKey& key);
    static std::vector<AuditColumn> insertedColumns(const TableShape& t, const RowValues& after);
    static void expand(Entry& e);
    static void fold(Entry& into, AuditOperation op, std::vector<AuditColumn> columns);
    // Adds an entry, or folds it into the one of the same record.
    void add(Entry entry);
    static void appendEntry(std::string& out, const Entry& e);

    // A record by views into its entry's own texts (a deque never moves its entries).
    struct RecordId {
        std::string_view table, branch, invoice, key;
        bool operator==(const RecordId&) const = default;
    };
    struct RecordIdHash {
        std::size_t operator()(const RecordId& id) const;
    };

    // Inserts by a table's shape not yet in byRecord_. Such an insert can fold only into an
    // earlier deletion of its record (its key did not exist otherwise): while its table has
    // none in this trail, it is added without a lookup and indexed once a change of that
    // table looks for its record. A call that stores many rows mostly only inserts.
    struct Unindexed {
        std::string_view table;
        std::vector<std::size_t> entries;
        bool deletions = false;
    };
    Unindexed& unindexedOf(std::string_view table);
    void index(Unindexed& u);

    Caller caller_;
    std::string method_;
    std::deque<Entry> entries_;
    std::unordered_map<RecordId, std::size_t, RecordIdHash> byRecord_;
    std::vector<Unindexed> unindexed_;  // one per table met
};

// The stored text of a value (nullopt for null and empty texts, which store the same).
std::optional<std::string> auditText(const platform::Value& v);

// Now, UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ".
std::string utcTimestamp();

}  // namespace server
