#include "server/delta_apply.h"

#include "platform/data/errors.h"
#include "server/audit_trail.h"
#include "server/column_values.h"
#include "server/service_error.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace server {

using platform::ChangeKind;
using platform::Delta;
using platform::DeltaRow;
using platform::FieldType;
using platform::Value;

std::string_view rowLockClause(const Database& db) { return db.engine() == "sqlite" ? "" : " FOR UPDATE"; }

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

bool compatible(FieldType column, FieldType field) {
    if (column == FieldType::Float) return field == FieldType::Float || field == FieldType::Integer;
    return column == field;
}

// Applies one delta; holds the statements prepared once for all its rows.
class DeltaWriter {
public:
    DeltaWriter(Database& db, const TableShape& t, const Delta& d, const DeltaRules& rules,
                const std::function<bool()>& cancelled, AuditTrail* audit)
        : db_(db), t_(t), d_(d), rules_(rules), cancelled_(cancelled), audit_(audit) {
        mapFields();
    }

    DeltaResult run() {
        std::size_t done = 0;
        for (const DeltaRow& row : d_.rows) {
            if (cancelled_ && (++done & 0x1ff) == 0 && cancelled_())
                throw ServiceError("A gravação foi cancelada pelo cliente; nada foi gravado.");
            switch (row.kind) {
            case ChangeKind::Insert:
                insert(row);
                break;
            case ChangeKind::Modify:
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
            const std::size_t wantBefore = row.kind == ChangeKind::Insert ? 0 : d_.fields.size();
            const std::size_t wantAfter = row.kind == ChangeKind::Delete ? 0 : d_.fields.size();
            if (row.before.size() != wantBefore || row.after.size() != wantAfter)
                throw ServiceError("As alterações recebidas estão incompletas; nada foi gravado.");
        }
    }

    // The other-user check compares every column a client could have seen changed: a
    // modify or delete without some of them could overwrite or delete what it never saw.
    void requireOriginals() const {
        const bool changesStored = std::any_of(d_.rows.begin(), d_.rows.end(),
                                               [](const DeltaRow& r) { return r.kind != ChangeKind::Insert; });
        if (!changesStored) return;
        for (std::size_t c = 0; c < t_.columns.size(); ++c)
            if (fieldOf_[c] < 0 && !t_.columns[c].computed)
                throw ServiceError("As alterações recebidas para " + std::string(t_.table) +
                                   " não trazem o valor original do campo " + std::string(t_.columns[c].name) +
                                   "; uma alteração ou exclusão precisa de todos os valores originais do registro."
                                   " Nada foi gravado.");
    }

    // The row's values in column order, stored form; columns absent from the delta are null.
    // Values to be written must also fit their columns.
    RowValues columnsOf(const std::vector<Value>& values, bool written) const {
        RowValues out(t_.columns.size());
        for (std::size_t c = 0; c < t_.columns.size(); ++c) {
            if (fieldOf_[c] < 0) continue;
            out[c] = storedForm(t_.columns[c], values[static_cast<std::size_t>(fieldOf_[c])]);
            if (written) requireWritable(t_.columns[c], out[c]);
        }
        return out;
    }

    RowKey keyOf(const RowValues& v) const {
        RowKey key;
        for (std::size_t c = 0; c < t_.keyCount; ++c) key.push_back(valueText(v[c]));
        return key;
    }

    std::string name(const RowKey& key) const { return t_.describe(key); }
    std::string agreement(std::string_view masculine) const {
        std::string word(masculine);
        if (t_.feminine) word.back() = 'a';
        return word;
    }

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
        throw ServiceError(capitalized(name(key)) + " foi " + std::string(what) +
                           " por outro usuário depois de " + agreement("carregado") +
                           " nesta tela. Nada foi gravado; "
                           "recarregue os dados e refaça a alteração.");
    }

    // Inserts are queued (one round trip per batch where the engine pipelines) and
    // flushed before any other change; a key that exists is refused naming its record.
    void insert(const DeltaRow& row) {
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
        if (!insert_) {
            std::string cols, marks;
            for (std::size_t c = 0; c < t_.columns.size(); ++c) {
                if (t_.columns[c].computed) continue;
                if (!cols.empty()) cols += ", ", marks += ", ";
                cols += t_.columns[c].name;
                marks += "?";
            }
            insert_ = db_.prepare("INSERT INTO " + std::string(t_.table) + " (" + cols + ") VALUES (" + marks + ")");
        }
        int p = 1;
        for (std::size_t c = 0; c < t_.columns.size(); ++c)
            if (!t_.columns[c].computed) bindValue(*insert_, p++, t_.columns[c], after[c]);
        queuedKeys_.push_back(key);
        try {
            insert_->queue();
        } catch (const DatabaseError& e) {
            failedInsert(e);
        }
        ++result_.inserted;
        if (audit_) audit_->inserted(t_, key, after);
        result_.touched.push_back(std::move(key));
    }

    void flushInserts() {
        if (queuedKeys_.empty()) return;
        try {
            insert_->flushQueued();
        } catch (const DatabaseError& e) {
            failedInsert(e);
        }
        queuedKeys_.clear();
    }

    [[noreturn]] void failedInsert(const DatabaseError& e) {
        const std::size_t run = insert_ ? insert_->failedRun() : 0;
        if (e.kind() == DbErrorKind::UniqueViolation && run < queuedKeys_.size()) duplicate(queuedKeys_[run]);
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
            if (fieldOf_[c] < 0 || t_.columns[c].computed) continue;
            if (sameValue(t_.columns[c], (*stored)[c], before[c])) continue;
            if (after && sameValue(t_.columns[c], (*stored)[c], (*after)[c])) continue;
            conflict(key, agreement("alterado"));
        }
        return *stored;
    }

    void modify(const DeltaRow& row) {
        const RowValues before = columnsOf(row.before, false);
        RowValues after = columnsOf(row.after, true);
        const RowKey key = keyOf(before);
        if (keyOf(after) != key)
            throw ServiceError("A chave de " + name(key) + " não pode ser alterada; nada foi gravado.");
        if (rules_.complete) rules_.complete(db_, key, after);
        const RowValues stored = matchStored(key, before, &after);
        ChangedColumns changed;
        for (std::size_t c = t_.keyCount; c < t_.columns.size(); ++c)
            if (fieldOf_[c] >= 0 && !t_.columns[c].computed && !sameValue(t_.columns[c], stored[c], after[c]))
                changed.push_back(c);
        if (rules_.beforeModify) rules_.beforeModify(db_, key, stored, after, changed);
        std::string set;
        for (std::size_t c : changed) {
            if (!set.empty()) set += ", ";
            set += std::string(t_.columns[c].name) + " = ?";
        }
        ++result_.modified;
        result_.touched.push_back(key);
        if (changed.empty()) return;
        if (audit_) audit_->modified(t_, key, stored, after, changed);
        auto st = db_.prepare("UPDATE " + std::string(t_.table) + " SET " + set + " WHERE " + keyWhere());
        int p = 1;
        for (std::size_t c : changed) bindValue(*st, p++, t_.columns[c], after[c]);
        bindKey(*st, key, p);
        st->step();
    }

    void remove(const DeltaRow& row) {
        const RowValues before = columnsOf(row.before, false);
        const RowKey key = keyOf(before);
        const RowValues stored = matchStored(key, before, nullptr);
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
    const Delta& d_;
    const DeltaRules& rules_;
    const std::function<bool()>& cancelled_;
    AuditTrail* audit_;
    std::vector<int> fieldOf_;  // per column: index of the delta field, or -1
    std::unique_ptr<Statement> select_, insert_, delete_;
    std::vector<RowKey> queuedKeys_;  // keys of the inserts queued since the last flush
    DeltaResult result_;
};

}  // namespace

DeltaResult applyDelta(Database& db, const TableShape& table, const Delta& delta, const DeltaRules& rules,
                       const std::function<bool()>& cancelled, AuditTrail* audit) {
    return DeltaWriter(db, table, delta, rules, cancelled, audit).run();
}

}  // namespace server
