/*
 * Writes a client's delta into one table in delta order, refusing it when another user's change
 * stands in the way. applyDelta builds a DeltaWriter, which checks the delta's shape before the
 * first row, then converts each row to stored form, runs the caller's rules and writes it. Inserts
 * are held or queued and written together; a modify or delete flushes them first and compares the
 * stored row with what the client loaded. No transaction is opened here, so the messages saying
 * nothing was saved hold only if the caller runs this inside one and rolls back on an exception.
 */
#include "server/delta_apply.h"

#include "platform/data/errors.h"
#include "server/audit_trail.h"
#include "server/column_values.h"
#include "server/service_error.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace server {

using platform::ChangeKind;
using platform::Delta;
using platform::DeltaRow;
using platform::FieldType;
using platform::Value;

// Starts with a space because it is appended to a finished SELECT. SQLite has no FOR UPDATE;
// elsewhere the lock keeps the row from changing between the comparison and the write, until the
// transaction ends.
std::string_view rowLockClause(const Database& db) { return db.engine() == "sqlite" ? "" : " FOR UPDATE"; }

// Raises ASCII letters only: a text that starts with an accented letter, whose first byte is
// outside a to z, comes back unchanged.
std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

Delta decodeClientDelta(std::string_view bytes) {
    try {
        return Delta::decode(bytes);
    } catch (const platform::Error& e) {
        throw ServiceError(std::string("As alterações recebidas estão corrompidas e nada foi gravado (") + e.what() +
                           ").");
    }
}

namespace {

// An integer field may feed a Float column, but a Float field is refused for an Integer column.
bool compatible(FieldType column, FieldType field) {
    if (column == FieldType::Float) return field == FieldType::Float || field == FieldType::Integer;
    return column == field;
}

// Applies one delta; holds the statements prepared once for all its rows.
class DeltaWriter {
public:
    // The arguments are kept by reference, so they must outlive the writer. mapFields throws on a
    // malformed delta before any statement is prepared.
    DeltaWriter(Database& db, const TableShape& t, Delta& d, const DeltaRules& rules,
                const std::function<bool()>& cancelled, AuditTrail* audit)
        : db_(db), t_(t), d_(d), rules_(rules), cancelled_(cancelled), audit_(audit) {
        mapFields();
    }

    DeltaResult run() {
        std::size_t done = 0;
        for (DeltaRow& row : d_.rows) {
            // Asks at every 512th row, when the low nine bits of the count are zero: a delta of
            // 511 rows is never interrupted, one of 1100 is asked about twice.
            if (cancelled_ && (++done & 0x1ff) == 0 && cancelled_())
                throw ServiceError("A gravação foi cancelada pelo cliente; nada foi gravado.");
            switch (row.kind) {
            case ChangeKind::Insert: insert(row); break;
            case ChangeKind::Modify:
                // A delta may insert a record and then modify or delete it, so the waiting inserts
                // must be in the table before readStored looks for the row.
                flushInserts();
                modify(row);
                break;
            case ChangeKind::Delete:
                flushInserts();
                remove(row);
                break;
            }
        }
        flushInserts();
        return std::move(result_);
    }

private:
    // Pairs each table column with its delta field by name. A missing key column is refused even
    // for inserts; another missing column stays at -1 and, for an insert, is written as null
    // unless it is computed.
    void mapFields() {
        fieldOf_.assign(t_.columns.size(), -1);
        for (std::size_t c = 0; c < t_.columns.size(); ++c) {
            const ColumnShape& col = t_.columns[c];
            const int f = platform::findFieldIndex(d_.fields, col.name);
            if (f >= 0 && !compatible(col.type, d_.fields[static_cast<std::size_t>(f)].type))
                throw ServiceError("As alterações recebidas para " + std::string(t_.table) + " trazem o campo " +
                                   std::string(col.name) + " com um tipo errado; nada foi gravado.");
            if (f < 0 && c < t_.keyCount)
                throw ServiceError("As alterações recebidas para " + std::string(t_.table) + " não trazem o campo " +
                                   std::string(col.name) + "; nada foi gravado.");
            fieldOf_[c] = f;
        }
        requireOriginals();
        for (const DeltaRow& row : d_.rows) {
            // An insert has no values before and a delete none after. columnsOf indexes these
            // lists by field number without a check of its own, so it relies on the sizes being
            // proved here.
            const std::size_t wantBefore = row.kind == ChangeKind::Insert ? 0 : d_.fields.size();
            const std::size_t wantAfter = row.kind == ChangeKind::Delete ? 0 : d_.fields.size();
            if (row.before.size() != wantBefore || row.after.size() != wantAfter)
                throw ServiceError("As alterações recebidas estão incompletas; nada foi gravado.");
        }
    }

    // The other-user check compares every column a client could have seen changed: a
    // modify or delete without some of them could overwrite or delete what it never saw.
    void requireOriginals() const {
        const bool changesStored =
            std::any_of(d_.rows.begin(), d_.rows.end(), [](const DeltaRow& r) { return r.kind != ChangeKind::Insert; });
        if (!changesStored) return;
        for (std::size_t c = 0; c < t_.columns.size(); ++c)
            if (fieldOf_[c] < 0 && !t_.columns[c].computed)
                throw ServiceError("As alterações recebidas para " + std::string(t_.table) +
                                   " não trazem o valor original do campo " + std::string(t_.columns[c].name) +
                                   "; uma alteração ou exclusão precisa de todos os valores originais do registro."
                                   " Nada foi gravado.");
    }

    // The row's values in column order, stored form; columns absent from the delta are null.
    // Values to be written must also fit their columns. Each field feeds one column, so its
    // value is moved out of the delta.
    RowValues columnsOf(std::vector<Value>& values, bool written) const {
        RowValues out(t_.columns.size());
        for (std::size_t c = 0; c < t_.columns.size(); ++c) {
            if (fieldOf_[c] < 0) continue;
            out[c] = storedForm(t_.columns[c], std::move(values[static_cast<std::size_t>(fieldOf_[c])]));
            if (written) requireWritable(t_.columns[c], out[c]);
        }
        return out;
    }

    // Relies on the key columns being the first keyCount columns of the table. A null part becomes
    // "", which requireFullKey refuses on an insert.
    RowKey keyOf(const RowValues& v) const {
        RowKey key;
        key.reserve(t_.keyCount);
        for (std::size_t c = 0; c < t_.keyCount; ++c) key.push_back(valueText(v[c]));
        return key;
    }

    std::string name(const RowKey& key) const { return t_.describe(key); }
    // Replaces the last letter for a feminine record name, "alterado" becoming "alterada", so the
    // word passed must end in "o".
    std::string agreement(std::string_view masculine) const {
        std::string word(masculine);
        if (t_.feminine) word.back() = 'a';
        return word;
    }

    // The parts are bound in the column order keyWhere writes them. `first` leaves room for
    // earlier parameters: an UPDATE setting three columns binds its key from 4 on.
    void bindKey(Statement& st, const RowKey& key, int first = 1) const {
        for (std::size_t c = 0; c < key.size(); ++c) st.bindText(first + static_cast<int>(c), key[c]);
    }

    std::string keyWhere() const {
        std::string w;
        for (std::size_t c = 0; c < t_.keyCount; ++c) {
            if (c) w += " AND ";
            w += std::string(t_.columns[c].name) + " = ?";
        }
        return w;
    }

    // Returns nothing when the key has no row. The SELECT is prepared on first use and then reset
    // and bound again for each key; it lists the columns in table order, so a result position is
    // also the column's index.
    std::optional<RowValues> readStored(const RowKey& key) {
        if (!select_) {
            std::string sql = "SELECT ";
            for (std::size_t c = 0; c < t_.columns.size(); ++c) {
                if (c) sql += ", ";
                sql += t_.columns[c].name;
            }
            sql += " FROM " + std::string(t_.table) + " WHERE " + keyWhere();
            sql += rowLockClause(db_);
            select_ = db_.prepare(sql);
        }
        select_->reset();
        bindKey(*select_, key);
        if (!select_->step()) return std::nullopt;
        RowValues v(t_.columns.size());
        for (std::size_t c = 0; c < t_.columns.size(); ++c)
            v[c] = readValue(*select_, static_cast<int>(c), t_.columns[c].type);
        while (select_->step()) {
        }
        return v;
    }

    void requireFullKey(const RowKey& key) const {
        for (const std::string& part : key)
            if (part.empty())
                throw ServiceError(capitalized(name(key)) + " está com a chave incompleta; nada foi gravado.");
    }

    [[noreturn]] void conflict(const RowKey& key, std::string_view what) const {
        throw ServiceError(capitalized(name(key)) + " foi " + std::string(what) + " por outro usuário depois de " +
                           agreement("carregado") +
                           " nesta tela. Nada foi gravado; "
                           "recarregue os dados e refaça a alteração.");
    }

    // Inserts wait in `pending` and are written before any other change: on SQLite many
    // rows to a statement, on PostgreSQL one queued run per row (pipelined, a round trip
    // per batch). A key that exists is refused naming its record. Their audit entries are
    // recorded once they are written, in delta order.
    void insert(DeltaRow& row) {
        RowValues after = columnsOf(row.after, true);
        RowKey key = keyOf(after);
        requireFullKey(key);
        if (rules_.complete) rules_.complete(db_, key, after);
        if (rules_.beforeInsert) {
            try {
                rules_.beforeInsert(db_, key, after);
            } catch (const DatabaseError& e) {
                failedInsert(e);  // a queued insert may fail when the rule's query runs
            }
        }
        // The index is taken before the key is pushed below: with two keys already touched it is
        // 2, the place the new key then gets. Nothing may be added to `touched` between the two
        // steps.
        pending_.push_back({result_.touched.size(), std::move(after)});
        ++result_.inserted;
        result_.touched.push_back(std::move(key));
        // On SQLite the row just waits until 64 have gathered. Otherwise it is queued below at
        // once, and `pending_` still keeps it for the audit and to name the record if its run
        // fails.
        if (manyRowsPerInsert_) {
            if (pending_.size() == kRowsPerInsert[0]) flushInserts();
            return;
        }
        Statement& st = insertStatement(1);
        bindRow(st, 1, pending_.back().after);
        try {
            st.queue();
        } catch (const DatabaseError& e) {
            failedInsert(e);
        }
    }

    // SQLite runs each statement at once, and a failed one leaves the transaction as it was
    // before it: several rows go to one statement, and a refused one is run again row by
    // row to name the record that failed.
    static constexpr std::size_t kRowsPerInsert[] = {64, 16, 4, 1};

    // An insert not yet written: its key is result_.touched[touched].
    struct Pending {
        std::size_t touched;
        RowValues after;
    };

    // `rows` must be one of kRowsPerInsert, since the search has no other end. Each size has its
    // own statement, prepared on first use: with two written columns and 4 rows it ends in four
    // groups of "(?, ?)".
    Statement& insertStatement(std::size_t rows) {
        std::size_t slot = 0;
        while (kRowsPerInsert[slot] != rows) ++slot;
        std::unique_ptr<Statement>& st = inserts_[slot];
        if (!st) {
            std::string cols, marks;
            for (std::size_t c = 0; c < t_.columns.size(); ++c) {
                if (t_.columns[c].computed) continue;
                if (!cols.empty()) cols += ", ", marks += ", ";
                cols += t_.columns[c].name;
                marks += "?";
            }
            std::string sql = "INSERT INTO " + std::string(t_.table) + " (" + cols + ") VALUES ";
            for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", (" : "(") + marks + ")";
            st = db_.prepare(sql);
        }
        return *st;
    }

    // Binds a row's written columns from parameter `first` on; returns the next parameter.
    // Rows written many to a statement are held until it ran: their texts are bound in place.
    int bindRow(Statement& st, int first, const RowValues& after) const {
        for (std::size_t c = 0; c < t_.columns.size(); ++c) {
            if (t_.columns[c].computed) continue;
            if (manyRowsPerInsert_) bindValueInPlace(st, first++, t_.columns[c], after[c]);
            else bindValue(st, first++, t_.columns[c], after[c]);
        }
        return first;
    }

    const RowKey& keyOf(const Pending& p) const { return result_.touched[p.touched]; }

    // Leaves `pending_` empty, with every insert in it written, or throws.
    void flushInserts() {
        if (pending_.empty()) return;
        if (manyRowsPerInsert_) {
            for (std::size_t done = 0; done < pending_.size();) {
                std::size_t rows = 0;
                // Takes the largest size that still fits: 23 waiting rows go as 16, 4, 1, 1 and 1.
                // The final size of 1 ensures that a size is always found.
                for (std::size_t n : kRowsPerInsert)
                    if (n <= pending_.size() - done) {
                        rows = n;
                        break;
                    }
                insertRows(done, rows);
                done += rows;
            }
        } else {
            try {
                insertStatement(1).flushQueued();
            } catch (const DatabaseError& e) {
                failedInsert(e);
            }
        }
        // Comes after the writing because the values are moved into the audit, while the
        // statements and the row-by-row retry still need them.
        if (audit_)
            for (Pending& p : pending_) audit_->inserted(t_, keyOf(p), std::move(p.after));
        pending_.clear();
    }

    void insertRows(std::size_t first, std::size_t rows) {
        Statement& st = insertStatement(rows);
        int p = 1;
        for (std::size_t r = first; r < first + rows; ++r) p = bindRow(st, p, pending_[r].after);
        try {
            st.step();
        } catch (const DatabaseError& e) {
            // A single row that breaks uniqueness is named at once, and other errors pass through.
            // With several rows the error does not tell which one failed, so each is run alone: if
            // rows 64 to 79 fail because of row 70, rows 64 to 69 go in and row 70 raises the
            // message with its key.
            if (e.kind() != DbErrorKind::UniqueViolation || rows == 1) {
                if (e.kind() == DbErrorKind::UniqueViolation) duplicate(keyOf(pending_[first]));
                throw;
            }
            for (std::size_t r = first; r < first + rows; ++r) insertRows(r, 1);
            throw;  // the statement failed as a whole, yet no row alone did
        }
        st.reset();
    }

    // A queued run that failed, met by queue(), flushQueued() or the next statement.
    [[noreturn]] void failedInsert(const DatabaseError& e) {
        // The last slot holds the one-row statement, the one used for queued runs.
        const Statement* single = inserts_.back().get();
        const std::size_t run = single ? single->failedRun() : 0;
        // Runs are queued in the order of `pending_`, so the failed run's number finds its record.
        // On SQLite nothing is queued and an error reaching this point came from a rule's query,
        // so no record is blamed for it.
        if (!manyRowsPerInsert_ && e.kind() == DbErrorKind::UniqueViolation && run < pending_.size())
            duplicate(keyOf(pending_[run]));
        throw e;
    }

    [[noreturn]] void duplicate(const RowKey& key) const {
        throw ServiceError(capitalized(name(key)) + " já existe (gravad" + (t_.feminine ? "a" : "o") +
                           " por outro usuário?). Nada foi gravado; recarregue os dados.");
    }

    // Stored row of a modify or delete, checked against the values the client loaded.
    RowValues matchStored(const RowKey& key, const RowValues& before, const RowValues* after) {
        auto stored = readStored(key);
        if (!stored) conflict(key, agreement("excluído"));
        for (std::size_t c = 0; c < t_.columns.size(); ++c) {
            // Columns the delta does not carry have no loaded value to compare, and computed ones
            // are not written by this code.
            if (fieldOf_[c] < 0 || t_.columns[c].computed) continue;
            if (sameValue(t_.columns[c], (*stored)[c], before[c])) continue;
            // A stored value that already equals the new one is no conflict. Loaded 10, stored 12
            // and new 12 passes; with new 15 it is refused. A delete passes no `after`, so there a
            // difference from the loaded value is always a conflict.
            if (after && sameValue(t_.columns[c], (*stored)[c], (*after)[c])) continue;
            conflict(key, agreement("alterado"));
        }
        return *stored;
    }

    void modify(DeltaRow& row) {
        const RowValues before = columnsOf(row.before, false);
        RowValues after = columnsOf(row.after, true);
        const RowKey key = keyOf(before);
        // The row is found and updated by its loaded key, so a new key would never be written; it
        // is refused instead.
        if (keyOf(after) != key)
            throw ServiceError("A chave de " + name(key) + " não pode ser alterada; nada foi gravado.");
        if (rules_.complete) rules_.complete(db_, key, after);
        const RowValues stored = matchStored(key, before, &after);
        ChangedColumns changed;
        // Compared with the stored row, not the loaded one, so a column another user already set
        // to the same value is left out. Key columns are skipped, as they were just proved equal.
        for (std::size_t c = t_.keyCount; c < t_.columns.size(); ++c)
            if (fieldOf_[c] >= 0 && !t_.columns[c].computed && !sameValue(t_.columns[c], stored[c], after[c]))
                changed.push_back(c);
        if (rules_.beforeModify) rules_.beforeModify(db_, key, stored, after, changed);
        // Built after beforeModify has run, from `changed` as it then stands; the same list drives
        // the bindings below, which keeps the markers and values in step.
        std::string set;
        for (std::size_t c : changed) {
            if (!set.empty()) set += ", ";
            set += std::string(t_.columns[c].name) + " = ?";
        }
        ++result_.modified;
        result_.touched.push_back(key);
        // A row with nothing to change still counts as modified and touched, but gets no audit
        // entry and no UPDATE, whose SET would be empty.
        if (changed.empty()) return;
        if (audit_) audit_->modified(t_, key, stored, after, changed);
        // Prepared anew for each row because the set of columns varies.
        auto st = db_.prepare("UPDATE " + std::string(t_.table) + " SET " + set + " WHERE " + keyWhere());
        int p = 1;
        for (std::size_t c : changed) bindValue(*st, p++, t_.columns[c], after[c]);
        bindKey(*st, key, p);
        st->step();
    }

    void remove(DeltaRow& row) {
        const RowValues before = columnsOf(row.before, false);
        const RowKey key = keyOf(before);
        const RowValues stored = matchStored(key, before, nullptr);
        // Runs while the row still exists and after it matched what the client loaded, so the rule
        // can refuse by throwing before anything is deleted.
        if (rules_.beforeDelete) rules_.beforeDelete(db_, key, stored);
        if (!delete_) delete_ = db_.prepare("DELETE FROM " + std::string(t_.table) + " WHERE " + keyWhere());
        delete_->reset();
        bindKey(*delete_, key);
        delete_->step();
        if (audit_) audit_->deleted(t_, key, stored);
        ++result_.deleted;
        result_.touched.push_back(key);
    }

    Database& db_;
    const TableShape& t_;
    Delta& d_;
    const DeltaRules& rules_;
    const std::function<bool()>& cancelled_;
    AuditTrail* audit_;
    std::vector<int> fieldOf_;  // per column: index of the delta field, or -1
    // Initialized from `db_`, so it must stay declared after it.
    const bool manyRowsPerInsert_ = db_.engine() == "sqlite";
    std::unique_ptr<Statement> select_, delete_;
    std::array<std::unique_ptr<Statement>, std::size(kRowsPerInsert)> inserts_;  // one per size
    std::vector<Pending> pending_;  // the inserts not yet written, or queued since the last flush
    DeltaResult result_;
};

}  // namespace

// The delta is taken by value because the writer moves the values out of it as it goes.
DeltaResult applyDelta(Database& db, const TableShape& table, Delta delta, const DeltaRules& rules,
                       const std::function<bool()>& cancelled, AuditTrail* audit) {
    return DeltaWriter(db, table, delta, rules, cancelled, audit).run();
}

}  // namespace server
