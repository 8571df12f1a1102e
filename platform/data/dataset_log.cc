// ClientDataSet content and change log: reading cells, Data, Delta, merge and cancel.
#include "platform/data/dataset_impl.h"

#include <algorithm>
#include <numeric>

namespace platform {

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

PacketColumns ClientDataSet::Impl::materialize() const {
    if (log.empty() && state != DataSetState::Insert) return base;  // nothing changed since load
    PacketColumns out(base.fields);
    const std::size_t skip = state == DataSetState::Insert ? std::size_t(cur) : order.size();
    for (std::size_t c = 0; c < base.cols.size(); ++c)
        out.cols[c].reserve(order.size(), base.cols[c].bytes.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        if (r == skip) continue;  // a row being inserted is not content yet
        const std::uint32_t id = order[r];
        auto it = overlay.find(id);
        for (std::size_t c = 0; c < base.cols.size(); ++c)
            out.cols[c].append(it != overlay.end() ? it->second[c] : base.cols[c].value(id));
        ++out.rows;
    }
    return out;
}

platform::Delta ClientDataSet::Impl::delta() const {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    entries.reserve(log.size());
    for (const auto& [id, e] : log) entries.emplace_back(e.seq, id);
    std::sort(entries.begin(), entries.end());
    platform::Delta d;
    d.fields = base.fields;
    d.rows.reserve(entries.size());
    for (const auto& [seq, id] : entries) {
        const LogEntry& e = log.at(id);
        DeltaRow row;
        row.kind = e.kind;
        if (e.kind != ChangeKind::Insert) row.before = baseRow(id);
        if (e.kind != ChangeKind::Delete) row.after = overlay.at(id);
        d.rows.push_back(std::move(row));
    }
    return d;
}

std::string ClientDataSet::Data() const {
    d_->requireActive();
    Packet p;
    p.columns() = d_->materialize();
    return p.encode();
}

std::string ClientDataSet::Delta() const {
    d_->requireActive();
    return d_->delta().encode();
}

int ClientDataSet::ChangeCount() const { return int(d_->log.size()); }

void ClientDataSet::MergeChangeLog() {
    d_->requireActive();
    d_->checkBrowseMode();
    if (d_->log.empty()) return;
    const int cur = d_->cur;
    d_->install(d_->materialize());
    d_->cur = cur;
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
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
    // Stay on the same row when it was a loaded one.
    if (d_->cur >= 0 && curId < d_->base.rows) d_->cur = int(curId);
    else d_->cur = std::min(d_->cur, d_->rowCount() - 1);
    if (d_->cur < 0 && d_->rowCount() > 0) d_->cur = 0;
    d_->eof = d_->rowCount() == 0;
    d_->bof = d_->cur <= 0;
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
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
