// Putting back a change log kept outside the dataset (a journal of unsent changes).
#include "platform/data/dataset_impl.h"

#include <algorithm>

namespace platform {

namespace {

// Texts may come back from the store padded to their width.
bool sameKeyValue(const Value& a, const Value& b) {
    // Only two texts get the padding treatment: "AB  " matches "AB", while " AB" does not. Other
    // values need the same variant type and value, so null equals null but an integer does not
    // equal a double.
    const auto* ta = std::get_if<std::string>(&a);
    const auto* tb = std::get_if<std::string>(&b);
    if (!ta || !tb) return a == b;
    std::string_view x = *ta, y = *tb;
    while (!x.empty() && x.back() == ' ') x.remove_suffix(1);
    while (!y.empty() && y.back() == ' ') y.remove_suffix(1);
    return x == y;
}

// Whether `v` can be stored in a column of `type`.
bool fits(const Value& v, FieldType type) {
    // Null fits a column of each type. Otherwise the stored alternative must be exactly the
    // column's, with no conversion: an integer is refused for a Float column.
    switch (type) {
    case FieldType::Text: return isNull(v) || std::holds_alternative<std::string>(v);
    case FieldType::Float: return isNull(v) || std::holds_alternative<double>(v);
    case FieldType::Integer: return isNull(v) || std::holds_alternative<std::int64_t>(v);
    case FieldType::Date: return isNull(v) || std::holds_alternative<Date>(v);
    }
    return false;
}

}  // namespace

// Works in two passes: first the loaded rows are rebuilt with the originals from `changes` and
// installed as the new base, then each change is replayed on top as a log entry. The checks that
// throw here come before install, so a refused journal leaves the dataset as it was.
void ClientDataSet::restoreChanges(const std::vector<DeltaRow>& changes, const std::vector<std::string>& keyFields) {
    Impl& d = *d_;
    d.requireActive();
    // Log and overlay entries are keyed by base row number, and the base is about to be replaced,
    // so existing changes could not keep their meaning.
    if (d.editing() || !d.log.empty())
        throw DataError("As alterações guardadas não podem ser repostas em " + name_ +
                        ": o conjunto de dados já tem alterações.");
    const std::size_t width = d.base.cols.size();
    auto check = [&](const std::vector<Value>& values) {
        if (values.size() != width)
            throw DataError("As alterações guardadas não correspondem aos campos de " + name_ + ".");
        for (std::size_t c = 0; c < width; ++c)
            if (!fits(values[c], d.base.cols[c].type))
                throw DataError("O valor guardado do campo " + d.base.fields[c].name + " de " + name_ +
                                " não é do tipo do campo.");
    };
    std::vector<std::size_t> key;
    for (const std::string& k : keyFields) {
        const int idx = findFieldIndex(d.base.fields, k);
        if (idx < 0) throw DataError("O conjunto de dados " + name_ + " não tem o campo " + k + ".");
        key.push_back(std::size_t(idx));
    }
    for (const DeltaRow& c : changes) {
        if (c.kind != ChangeKind::Insert) check(c.before);
        if (c.kind != ChangeKind::Delete) check(c.after);
    }

    // The loaded row of a key, among the first `rows` rows of `cols`.
    auto find = [&](const PacketColumns& cols, std::size_t rows, const std::vector<Value>& values) -> std::int64_t {
        for (std::size_t r = 0; r < rows; ++r) {
            bool same = true;
            // The assignment inside the condition is intended: `same` keeps the last comparison's
            // result for the test after the loop. The first matching row wins.
            for (std::size_t k : key)
                if (!(same = sameKeyValue(cols.cols[k].value(r), values[k]))) break;
            if (same) return std::int64_t(r);
        }
        return -1;
    };

    // The rows as they were when the changes were made: each changed row with its originals,
    // those no longer loaded added after the others.
    std::vector<const std::vector<Value>*> originalOf(d.base.rows, nullptr);
    std::vector<const std::vector<Value>*> added;
    // Example: with 3 loaded rows, a Modify matching row 1 and a Delete matching none,
    // originalOf[1] is set, `added` holds one entry and the new base has 4 rows, the missing one
    // at row 3. The pointers refer into `changes`, so nothing is copied yet.
    for (const DeltaRow& c : changes) {
        if (c.kind == ChangeKind::Insert) continue;
        const std::int64_t at = find(d.base, d.base.rows, c.before);
        if (at >= 0) originalOf[std::size_t(at)] = &c.before;
        else added.push_back(&c.before);
    }
    PacketColumns rows(d.base.fields);
    for (std::size_t col = 0; col < width; ++col) {
        Column& out = rows.cols[col];
        out.reserve(d.base.rows + added.size(), d.base.cols[col].bytes.size());
        for (std::size_t r = 0; r < d.base.rows; ++r) {
            if (originalOf[r]) out.append((*originalOf[r])[col]);
            else out.appendRange(d.base.cols[col], r, 1);
        }
        for (const auto* values : added) out.append((*values)[col]);
    }
    // The columns were filled directly, so the row count has to be set by hand.
    rows.rows = d.base.rows + added.size();
    const int curBefore = d.cur;
    d.install(std::move(rows));

    for (const DeltaRow& c : changes) {
        if (c.kind == ChangeKind::Insert) {
            // Loaded rows use their base row number as id. Inserted rows take ids from nextId,
            // which lets CancelUpdates tell the two apart by comparing with base.rows.
            const std::uint32_t id = d.nextId++;
            d.insertNatural(id, true);
            d.order.push_back(id);
            d.overlay[id] = c.after;
            // Sequence numbers are handed out in the order of `changes`, so loggedIds and the next
            // Delta give the changes back in that same order.
            d.log[id] = Impl::LogEntry{ChangeKind::Insert, d.nextSeq++};
            continue;
        }
        // The base now has a row for this original, replaced in place or added above, so the
        // search that could come up empty before has one to find.
        const auto id = std::uint32_t(find(d.base, d.base.rows, c.before));
        if (c.kind == ChangeKind::Modify) {
            d.overlay[id] = c.after;
            d.log[id] = Impl::LogEntry{ChangeKind::Modify, d.nextSeq++};
            continue;
        }
        d.log[id] = Impl::LogEntry{ChangeKind::Delete, d.nextSeq++};
        // A deleted row has no new values, only its originals in the base. It must leave both row
        // lists, since materialize reads `natural` when sorted and `order` otherwise.
        d.overlay.erase(id);
        if (d.sorted()) d.eraseNatural(id);
        d.order.erase(std::find(d.order.begin(), d.order.end(), id));
    }
    // Inserted ids were pushed at the end of `order`, so the index order is restored once, after
    // the replay.
    if (d.sorted()) d.sortRows();
    // With 3 rows left, a former position 5 becomes 2 and -1 becomes 0. The empty case is split
    // off because std::clamp needs its lower bound not above the upper.
    d.cur = d.rowCount() == 0 ? -1 : std::clamp(curBefore, 0, d.rowCount() - 1);
    d.eof = d.rowCount() == 0;
    d.bof = d.cur <= 0;
    d.notify([](DataSetObserver& o) { o.dataSetChanged(); });
}

// Produces, in order of first change, the same kind of rows restoreChanges takes: originals from
// the base, new values from the overlay. Each LogChange lives only for its call, so `fn` must copy
// what it wants to keep.
void ClientDataSet::visitLog(const std::function<void(const LogChange&)>& fn) const {
    const Impl& d = *d_;
    for (std::uint32_t id : d.loggedIds()) {
        LogChange c;
        c.row = id;
        c.change.kind = d.log.at(id).kind;
        if (c.change.kind != ChangeKind::Insert) c.change.before = d.baseRow(id);
        if (c.change.kind != ChangeKind::Delete) c.change.after = d.overlay.at(id);
        fn(c);
    }
}

}  // namespace platform
