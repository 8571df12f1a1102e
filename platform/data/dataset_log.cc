// ClientDataSet content and change log: reading cells, Data, Delta, merge and cancel.
#include "platform/data/dataset_impl.h"
#include "platform/data/delta_writer.h"

#include <algorithm>
#include <numeric>

namespace platform {

const ClientDataSet::Impl::RowValues* ClientDataSet::Impl::changedRow(std::uint32_t id) const {
    auto it = overlay.find(id);
    return it == overlay.end() ? nullptr : &it->second;
}

Value ClientDataSet::Impl::valueOf(const Cell& c) const {
    if (c.value) return *c.value;
    if (c.column) return c.column->value(c.baseRow);
    return std::monostate{};
}

ClientDataSet::Impl::RowValues ClientDataSet::Impl::baseRow(std::uint32_t id) const {
    RowValues v;
    v.reserve(base.cols.size());
    for (const auto& col : base.cols) v.push_back(col.value(id));
    return v;
}

ClientDataSet::Impl::RowValues ClientDataSet::Impl::postedRow(std::uint32_t id) const {
    if (auto it = overlay.find(id); it != overlay.end()) return it->second;
    return baseRow(id);
}

// Posted rows in display order: unchanged runs of loaded rows are copied column by
// column in bulk, changed rows value by value.
PacketColumns ClientDataSet::Impl::materialize() const {
    if (log.empty() && state != DataSetState::Insert) return base;  // nothing changed since load
    PacketColumns out(base.fields);
    // Sorted rows are written in their loaded order: an index changes only what is shown.
    const std::vector<std::uint32_t>& rows = sorted() ? natural : order;
    const bool inserting = state == DataSetState::Insert;
    const std::uint32_t pendingId = inserting ? order[std::size_t(cur)] : 0;
    for (std::size_t c = 0; c < base.cols.size(); ++c) out.cols[c].reserve(rows.size(), base.cols[c].bytes.size());
    std::size_t r = 0;
    while (r < rows.size()) {
        const std::uint32_t id = rows[r];
        if (inserting && id == pendingId) {  // a row being inserted is not content yet
            ++r;
            continue;
        }
        if (const RowValues* changed = changedRow(id)) {
            for (std::size_t c = 0; c < base.cols.size(); ++c) out.cols[c].append((*changed)[c]);
            ++out.rows;
            ++r;
            continue;
        }
        std::size_t n = 1;  // run of consecutive unchanged loaded rows
        while (r + n < rows.size() && rows[r + n] == id + n && !(inserting && id + n == pendingId) &&
               !changedRow(id + std::uint32_t(n)))
            ++n;
        for (std::size_t c = 0; c < base.cols.size(); ++c) out.cols[c].appendRange(base.cols[c], id, n);
        out.rows += n;
        r += n;
    }
    return out;
}

// Only modified rows and no row added or removed: the loaded columns are updated where
// they stand; a text column is rebuilt only when one of its values changed.
void ClientDataSet::Impl::mergeModifiedInPlace() {
    std::vector<std::uint32_t> ids;
    ids.reserve(overlay.size());
    for (const auto& [id, values] : overlay) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (std::size_t c = 0; c < base.cols.size(); ++c) {
        Column& col = base.cols[c];
        if (col.type != FieldType::Text) {
            for (std::uint32_t id : ids) col.assign(id, overlay.at(id)[c]);
            continue;
        }
        const bool touched =
            std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return overlay.at(id)[c] != col.value(id); });
        if (!touched) continue;
        Column rebuilt(FieldType::Text);
        rebuilt.reserve(base.rows, col.bytes.size());
        std::size_t next = 0;
        for (std::uint32_t id : ids) {
            rebuilt.appendRange(col, next, id - next);
            rebuilt.append(overlay.at(id)[c]);
            next = id + 1;
        }
        rebuilt.appendRange(col, next, base.rows - next);
        col = std::move(rebuilt);
    }
    overlay.clear();
    log.clear();
}

// Log entries in the order of their first change.
std::vector<std::uint32_t> ClientDataSet::Impl::loggedIds() const {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    entries.reserve(log.size());
    for (const auto& [id, e] : log) entries.emplace_back(e.seq, id);
    std::sort(entries.begin(), entries.end());
    std::vector<std::uint32_t> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e.second);
    return ids;
}

// Originals come straight from the loaded columns, new values from the changed rows.
std::string ClientDataSet::Impl::encodeDelta() const {
    DeltaWriter w(base.fields, log.size());
    for (std::uint32_t id : loggedIds()) {
        const ChangeKind kind = log.at(id).kind;
        w.beginRow(kind);
        if (kind != ChangeKind::Insert)
            for (const Column& c : base.cols) w.cell(c, id);
        if (kind != ChangeKind::Delete) w.values(overlay.at(id));
    }
    return std::move(w).finish();
}

std::string ClientDataSet::Data() const {
    d_->requireActive();
    if (d_->log.empty() && d_->state != DataSetState::Insert) return encodeColumns(d_->base);
    return encodeColumns(d_->materialize());
}

std::string ClientDataSet::Delta() const {
    d_->requireActive();
    return d_->encodeDelta();
}

int ClientDataSet::ChangeCount() const { return int(d_->log.size()); }

void ClientDataSet::MergeChangeLog() {
    d_->requireActive();
    d_->checkBrowseMode();
    if (d_->log.empty()) return;
    const bool onlyModified =
        std::all_of(d_->log.begin(), d_->log.end(), [](const auto& e) { return e.second.kind == ChangeKind::Modify; });
    if (onlyModified) {
        d_->mergeModifiedInPlace();
    } else {
        // Merged rows are renumbered in loaded order: find the current one again.
        const auto& loaded = d_->sorted() ? d_->natural : d_->order;
        const std::uint32_t curId = d_->cur >= 0 ? d_->order[std::size_t(d_->cur)] : 0;
        const auto newId = std::uint32_t(std::find(loaded.begin(), loaded.end(), curId) - loaded.begin());
        const int cur = d_->cur;
        d_->install(d_->materialize());
        d_->cur = d_->sorted() ? d_->positionOf(newId) : cur;
    }
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
    d_->logCleared();
}

void ClientDataSet::CancelUpdates() {
    d_->requireActive();
    if (d_->editing()) d_->cancelPending();
    if (d_->log.empty()) return;
    const std::uint32_t curId = d_->cur >= 0 ? d_->order[std::size_t(d_->cur)] : 0;
    d_->order.resize(d_->base.rows);
    std::iota(d_->order.begin(), d_->order.end(), 0u);
    d_->overlay.clear();
    d_->log.clear();
    d_->nextId = std::uint32_t(d_->base.rows);
    d_->natural.clear();
    d_->sortRows();
    // Stay on the same row when it was a loaded one.
    if (d_->cur >= 0 && curId < d_->base.rows) d_->cur = d_->positionOf(curId);
    else d_->cur = std::min(d_->cur, d_->rowCount() - 1);
    if (d_->cur < 0 && d_->rowCount() > 0) d_->cur = 0;
    d_->eof = d_->rowCount() == 0;
    d_->bof = d_->cur <= 0;
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
    d_->logCleared();
}

void ClientDataSet::ApplyUpdates(const std::function<void(const std::string&)>& send) {
    d_->requireActive();
    d_->checkBrowseMode();
    d_->fire(BeforeApplyUpdates);
    if (d_->log.empty()) return;
    send(Delta());
    MergeChangeLog();
}

std::size_t ClientDataSet::memoryBytes() const {
    std::size_t n = sizeof(Impl) + d_->base.memoryBytes() + d_->order.capacity() * sizeof(std::uint32_t);
    for (const auto& [id, row] : d_->overlay) {
        n += 32 + row.capacity() * sizeof(Value);
        for (const auto& v : row)
            if (auto s = std::get_if<std::string>(&v)) n += s->capacity() > 15 ? s->capacity() : 0;
    }
    n += d_->log.size() * 32;
    return n;
}

}  // namespace platform
