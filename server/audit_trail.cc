/*
 * Collects the row changes of one call and writes them to AUDITORIA as one row per table and
 * invoice. inserted, modified and deleted each make an Entry; changes to the same record are
 * folded into one, so the trail shows the net effect of the call. Inserts keep their raw row and
 * stay out of the byRecord_ index until a later change in their table needs it. write drops what
 * came to nothing, groups the rest and queues the rows under one transaction number.
 */
#include "server/audit_trail.h"

#include "server/audit_changes.h"
#include "server/column_values.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

// Null and empty text both become nullopt, so going from one to the other does not count as a
// change.
std::optional<std::string> auditText(const platform::Value& v) {
    if (platform::isNull(v)) return std::nullopt;
    std::string text = valueText(v);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string utcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the part within the second: 1234567 ms since the epoch leaves 567.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return out;
}

AuditRecord AuditTrail::recordOf(const TableShape& t, const RowKey& key) {
    AuditRecord r{t.table, key.size() > 0 ? key[0] : std::string(), key.size() > 1 ? key[1] : std::string(), {}};
    // Key parts from the third on are joined: 1, 500, 2, 7 gives "2/7". A key of two parts or
    // fewer leaves this empty.
    for (std::size_t i = 2; i < key.size(); ++i) r.key += (i > 2 ? "/" : "") + key[i];
    return r;
}

// Key columns are skipped because the record already carries the key; empty values are left out.
std::vector<AuditColumn> AuditTrail::insertedColumns(const TableShape& t, const RowValues& after) {
    std::vector<AuditColumn> columns;
    for (std::size_t c = t.keyCount; c < t.columns.size(); ++c) {
        if (t.columns[c].computed) continue;  // the server writes those afterwards
        if (auto text = auditText(after[c])) columns.push_back({t.columns[c].name, t.columns[c].type, {}, text});
    }
    return columns;
}

// Turns an insert that still holds its row into the column list that fold works on. Does nothing
// to an entry already in that form.
void AuditTrail::expand(Entry& e) {
    if (!e.shape) return;
    e.columns = insertedColumns(*e.shape, e.row);
    e.shape = nullptr;
    e.row.clear();
}

// Until something is deleted from the table, an inserted row cannot match an earlier entry, so it
// is stored without a lookup. After a deletion the same key may come back, and add must find the
// earlier entry. The entry keeps a pointer to `t`, which must live until write.
void AuditTrail::inserted(const TableShape& t, const RowKey& key, RowValues after) {
    Entry e{recordOf(t, key), AuditOperation::Insert, {}, &t, std::move(after)};
    Unindexed& u = unindexedOf(t.table);
    if (u.deletions) return add(std::move(e));
    // The position the entry gets on the next line.
    u.entries.push_back(entries_.size());
    entries_.emplace_back(std::move(e));
}

AuditTrail::Unindexed& AuditTrail::unindexedOf(std::string_view table) {
    for (Unindexed& u : unindexed_)
        if (u.table == table) return u;
    return unindexed_.emplace_back(Unindexed{table, {}, false});
}

// Enters the postponed inserts of one table into byRecord_. Clearing the list makes sure each is
// entered once.
void AuditTrail::index(Unindexed& u) {
    for (std::size_t at : u.entries) {
        const AuditRecord& r = entries_[at].record;
        byRecord_.emplace(RecordId{r.table, r.branch, r.invoice, r.key}, at);
    }
    u.entries.clear();
}

// Columns whose old and new text turn out equal are kept here and removed in write.
void AuditTrail::modified(const TableShape& t, const RowKey& key, const RowValues& stored, const RowValues& after,
                          const ChangedColumns& changed) {
    std::vector<AuditColumn> columns;
    for (std::size_t c : changed)
        columns.push_back({t.columns[c].name, t.columns[c].type, auditText(stored[c]), auditText(after[c])});
    record(recordOf(t, key), AuditOperation::Modify, std::move(columns));
}

// Stored values become old values without a new one. Unlike for an insert, computed columns are
// included.
void AuditTrail::deleted(const TableShape& t, const RowKey& key, const RowValues& stored) {
    std::vector<AuditColumn> columns;
    for (std::size_t c = t.keyCount; c < t.columns.size(); ++c)
        if (auto text = auditText(stored[c])) columns.push_back({t.columns[c].name, t.columns[c].type, text, {}});
    record(recordOf(t, key), AuditOperation::Delete, std::move(columns));
}

std::size_t AuditTrail::RecordIdHash::operator()(const RecordId& id) const {
    const std::hash<std::string_view> h;
    std::size_t seed = h(id.table);
    // The shifted seed makes the order of the parts count, so that exchanging branch and invoice
    // normally gives another hash.
    for (std::string_view part : {id.branch, id.invoice, id.key}) seed ^= h(part) + 0x9e3779b97f4a7c15ULL + (seed << 6);
    return seed;
}

void AuditTrail::record(const AuditRecord& record, AuditOperation op, std::vector<AuditColumn> columns) {
    add(Entry{record, op, std::move(columns)});
}

void AuditTrail::add(Entry entry) {
    Unindexed& u = unindexedOf(entry.record.table);
    // Must come before the lookup: otherwise a change to a row inserted earlier in the call would
    // become a second entry instead of being folded into the insert.
    index(u);
    if (entry.op == AuditOperation::Delete) u.deletions = true;
    const auto found =
        byRecord_.find(RecordId{entry.record.table, entry.record.branch, entry.record.invoice, entry.record.key});
    if (found == byRecord_.end()) {
        const Entry& added = entries_.emplace_back(std::move(entry));
        // The id is built from the stored record, since `entry` has just been moved from.
        byRecord_.emplace(RecordId{added.record.table, added.record.branch, added.record.invoice, added.record.key},
                          entries_.size() - 1);
        return;
    }
    Entry& existing = entries_[found->second];
    if (existing.op == AuditOperation::Insert && entry.op == AuditOperation::Delete) {
        // stored and removed by the same call: nothing of it remains
        existing.columns.clear();
        existing.shape = nullptr;
        existing.row.clear();
        // The entry is only marked, because erasing it here would shift the positions held in
        // byRecord_. With its id gone from the index, a later insert of the same key starts a new
        // entry.
        existing.dropped = true;
        byRecord_.erase(found);
        return;
    }
    expand(existing);
    expand(entry);
    fold(existing, entry.op, std::move(entry.columns));
}

// An insert stays an insert whatever is folded into it. A deletion followed by an insert becomes a
// modification, and a modification followed by a deletion becomes a deletion.
void AuditTrail::fold(Entry& into, AuditOperation op, std::vector<AuditColumn> columns) {
    const bool wasInsert = into.op == AuditOperation::Insert;
    if (!wasInsert) into.op = op == AuditOperation::Insert ? AuditOperation::Modify : op;
    for (AuditColumn& c : columns) {
        AuditColumn* same = nullptr;
        for (AuditColumn& existing : into.columns)
            if (existing.name == c.name) same = &existing;
        if (same) {
            // 10 to 12 and then 12 to 15 becomes 10 to 15; a final return to 10 leaves equal
            // values, which write removes.
            same->after = std::move(c.after);  // the first old value, the last new one
        } else {
            // A record created by this call had no earlier value, whatever the later change saw as
            // the old one.
            if (wasInsert) c.before.reset();
            into.columns.push_back(std::move(c));
        }
    }
}

namespace {

std::int64_t nextTransaction(Database& db) {
    // Without a sequence the number is one above the highest stored, and 1 for an empty table.
    auto st = db.prepare(db.engine() == "postgresql" ? "SELECT nextval('AUDITORIA_TRANSACAO')"
                                                     : "SELECT COALESCE(MAX(NRTRANSACAO), 0) + 1 FROM AUDITORIA");
    st->step();
    const std::int64_t n = st->columnInt64(0);
    // Runs the query to its end, so it is no longer open when the inserts start.
    while (st->step()) {
    }
    return n;
}

char typeLetter(platform::FieldType t) {
    switch (t) {
    case platform::FieldType::Float:
    case platform::FieldType::Integer: return 'N';
    case platform::FieldType::Date: return 'D';
    case platform::FieldType::Text: break;
    }
    return 'T';
}

}  // namespace

// An entry with a shape is still a raw inserted row and is written without building columns first.
// That branch must leave out the same columns as insertedColumns, computed and empty ones, or the
// text would depend on whether the insert was ever expanded.
void AuditTrail::appendEntry(std::string& out, const Entry& e) {
    appendAuditRecord(out, static_cast<char>(e.op), e.record.key);
    if (!e.shape) {
        for (const AuditColumn& c : e.columns) appendAuditColumn(out, c.name, typeLetter(c.type), c.before, c.after);
        return;
    }
    const TableShape& t = *e.shape;
    for (std::size_t c = t.keyCount; c < t.columns.size(); ++c) {
        if (t.columns[c].computed) continue;
        const StoredText text(e.row[c]);
        if (!text.view().empty())
            appendAuditColumn(out, t.columns[c].name, typeLetter(t.columns[c].type), {}, text.view());
    }
}

void AuditTrail::write(Database& db) {
    // A change that writes what was stored leaves no column; its record is not a change.
    // (An insert still holding its row has no old values.)
    for (Entry& e : entries_) {
        if (e.shape) continue;
        std::erase_if(e.columns, [](const AuditColumn& c) { return c.before == c.after; });
        // Only modifications are dropped for want of columns; an insert or deletion is a change
        // even when no column has a value.
        if (e.op == AuditOperation::Modify && e.columns.empty()) e.dropped = true;
    }
    std::erase_if(entries_, [](const Entry& e) { return e.dropped; });
    // The erasure above shifts positions, so the index no longer fits the entries.
    byRecord_.clear();
    unindexed_.clear();
    // Returns before a transaction number is taken, so a call without changes writes no row.
    if (entries_.empty()) return;

    // One row per table and invoice, in the order each was first written.
    struct Group {
        // Points into entries_, which must therefore stay unchanged until the rows are flushed.
        const AuditRecord* record;  // its table and invoice
        std::string changes;
    };
    std::vector<Group> groups;
    std::unordered_map<RecordId, std::size_t, RecordIdHash> groupOf;  // key left empty
    std::size_t last = 0;
    for (const Entry& e : entries_) {
        const AuditRecord& r = e.record;
        // Neighbouring entries of one invoice skip the map. Entries for invoices 500, 500, 501,
        // 500 of one table and branch go to groups 0, 0, 1, 0.
        const bool sameAsLast = !groups.empty() && groups[last].record->table == r.table &&
                                groups[last].record->branch == r.branch && groups[last].record->invoice == r.invoice;
        if (!sameAsLast) {
            const auto [at, added] = groupOf.try_emplace(RecordId{r.table, r.branch, r.invoice, {}}, groups.size());
            if (added) groups.push_back({&r, {}});
            last = at->second;
        }
        appendEntry(groups[last].changes, e);
    }

    const std::int64_t transaction = nextTransaction(db);
    auto st = db.prepare(
        "INSERT INTO AUDITORIA (NRTRANSACAO, NRSEQAUDIT, DTHRAUDITORIA, NMUSUARIO, NMESTACAO, DSCERTIFICADO,"
        " NMMETODO, NMTABELA, CDFILIAL, NRINVOICE, DSALTERACOES) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Who, when and how are the same for every row of the call.
    const std::string when = utcTimestamp();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const AuditRecord& r = *groups[i].record;
        st->bindInt64(1, transaction);
        // Numbers the rows of the transaction from 1, in group order.
        st->bindInt64(2, static_cast<std::int64_t>(i + 1));
        st->bindText(3, when);
        st->bindTextOrNull(4, caller_.user);
        st->bindTextOrNull(5, caller_.host);
        st->bindTextOrNull(6, caller_.subject);
        st->bindText(7, method_);
        st->bindText(8, r.table);
        st->bindTextOrNull(9, r.branch);
        st->bindTextOrNull(10, r.invoice);
        st->bindTextInPlace(11, groups[i].changes);  // the groups outlive the flush
        st->queue();
    }
    st->flushQueued();
    // Cleared only after the flush, as the groups still refer to these records while the rows are
    // bound.
    entries_.clear();
}

}  // namespace server
