// ClientDataSet's sort index: the rows shown in the order of one field's values while
// the loaded order is kept for Data, so sorting changes neither what is stored nor sent.
#include "platform/data/collation.h"
#include "platform/data/dataset_impl.h"

#include <algorithm>

namespace platform {

namespace {

// Texts compare by their pt-BR key; other values as themselves. Null (the variant's
// first alternative) sorts before every value.
Value sortKey(Value v) {
    if (auto* s = std::get_if<std::string>(&v)) return collationKey(*s);
    return v;
}

}  // namespace

Value ClientDataSet::Impl::postedValue(std::uint32_t id, int col) const {
    if (const RowValues* changed = changedRow(id)) return (*changed)[std::size_t(col)];
    return base.cols[std::size_t(col)].value(id);
}

void ClientDataSet::Impl::eraseNatural(std::uint32_t id) {
    if (natural.empty()) return;
    if (auto it = std::find(natural.begin(), natural.end(), id); it != natural.end()) natural.erase(it);
}

void ClientDataSet::Impl::insertNatural(std::uint32_t id, bool append) {
    if (!sorted()) return;
    if (append || cur < 0) {
        natural.push_back(id);
        return;
    }
    // A row inserted before the current one keeps that place in the loaded order.
    const std::uint32_t before = order[std::size_t(cur)];
    natural.insert(std::find(natural.begin(), natural.end(), before), id);
}

// Sorts the shown rows (stable: equal values keep their loaded order). Called with no
// row being edited; the cursor is the caller's.
void ClientDataSet::Impl::sortRows() {
    sortField = indexFieldName.empty() ? -1 : findFieldIndex(defs(), indexFieldName);
    ds.read_.sorted = sorted();
    if (sorted()) {
        if (natural.empty()) natural = order;
        order = natural;
        std::vector<Value> keys(nextId);
        for (std::uint32_t id : order) keys[id] = sortKey(postedValue(id, sortField));
        if (indexDescending)
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[b] < keys[a]; });
        else
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    } else if (!natural.empty()) {
        order = std::move(natural);
        natural.clear();
    }
}

void ClientDataSet::setIndex(std::string_view fieldName, bool descending) {
    if (!fieldName.empty() && findFieldIndex(d_->defs(), fieldName) < 0)
        throw DataError("Campo " + std::string(fieldName) + " não encontrado no conjunto de dados " + name_ + ".");
    if (Active()) d_->checkBrowseMode();
    d_->indexFieldName = std::string(fieldName);
    d_->indexDescending = descending && !fieldName.empty();
    if (!Active()) return;
    const std::uint32_t curId = d_->cur >= 0 ? d_->order[std::size_t(d_->cur)] : 0;
    d_->sortRows();
    if (d_->cur >= 0) d_->cur = d_->positionOf(curId);
    d_->bof = d_->cur <= 0;
    d_->eof = d_->rowCount() == 0;
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
}

const std::string& ClientDataSet::indexFieldName() const { return d_->indexFieldName; }
bool ClientDataSet::indexDescending() const { return d_->indexDescending; }

}  // namespace platform
