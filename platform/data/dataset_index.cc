// ClientDataSet's sort index: the rows shown in the order of one field's values while
// the loaded order is kept for Data, so sorting changes neither what is stored nor sent.
#include "platform/data/collation.h"
#include "platform/data/dataset_impl.h"

#include <algorithm>

namespace platform {

namespace {

// Rows sorted in blocks, then merged pass by pass, so a long sort can say how far it is.
// Both steps are stable: equal keys keep the order they came in.
constexpr std::size_t kSortBlock = 8192;

template <class Less>
void stableSortReporting(std::vector<std::uint32_t>& ids, Less less, std::size_t done, std::size_t total,
                         const ProgressFn& progress) {
    const std::size_t n = ids.size();
    auto report = [&](std::size_t step) {
        done += step;
        if (progress) progress(done, total);
    };
    for (std::size_t lo = 0; lo < n; lo += kSortBlock) {
        const std::size_t hi = std::min(lo + kSortBlock, n);
        std::stable_sort(ids.begin() + std::ptrdiff_t(lo), ids.begin() + std::ptrdiff_t(hi), less);
        report(hi - lo);
    }
    std::vector<std::uint32_t> merged(n);
    for (std::size_t width = kSortBlock; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const auto first = ids.begin() + std::ptrdiff_t(lo);
            const auto mid = ids.begin() + std::ptrdiff_t(std::min(lo + width, n));
            const auto last = ids.begin() + std::ptrdiff_t(std::min(lo + 2 * width, n));
            std::merge(first, mid, mid, last, merged.begin() + std::ptrdiff_t(lo), less);
        }
        ids.swap(merged);
        report(n);
    }
}

// Work units of a sort of n rows: the keys, the blocks, each merge pass.
std::size_t sortWork(std::size_t n) {
    std::size_t passes = 0;
    for (std::size_t width = kSortBlock; width < n; width *= 2) ++passes;
    return n * (2 + passes);
}

// Texts compare by their pt-BR key (nulls before every text); other values as themselves
// (null, the variant's first alternative, before every value).
template <class Key>
void sortByKeys(std::vector<std::uint32_t>& ids, const std::vector<Key>& keys, bool descending, std::size_t done,
                std::size_t total, const ProgressFn& progress) {
    if (descending)
        stableSortReporting(
            ids, [&](std::uint32_t a, std::uint32_t b) { return keys[b] < keys[a]; }, done, total, progress);
    else
        stableSortReporting(
            ids, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; }, done, total, progress);
}

struct TextKey {
    bool present = false;  // false: null
    std::string key;
    friend bool operator<(const TextKey& a, const TextKey& b) {
        if (a.present != b.present) return !a.present;
        return a.key < b.key;
    }
};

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

// Sorts the shown rows (stable: equal values keep their loaded order) into a new order,
// installed once complete. Called with no row being edited; the cursor is the caller's.
void ClientDataSet::Impl::sortRows(const ProgressFn& progress) {
    sortField = indexFieldName.empty() ? -1 : findFieldIndex(defs(), indexFieldName);
    if (!sorted()) {
        ds.read_.sorted = false;
        if (!natural.empty()) {
            order = std::move(natural);
            natural.clear();
        }
        return;
    }
    std::vector<std::uint32_t> ids = natural.empty() ? order : natural;
    const std::size_t total = sortWork(ids.size());
    std::size_t done = 0;
    auto keysMade = [&](std::size_t i) {
        if (progress && (i + 1) % kSortBlock == 0) progress(done + i + 1, total);
    };
    if (defs()[std::size_t(sortField)].type == FieldType::Text) {
        std::vector<TextKey> keys(nextId);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::uint32_t id = ids[i];
            if (const RowValues* changed = changedRow(id)) {
                if (auto* s = std::get_if<std::string>(&(*changed)[std::size_t(sortField)]))
                    keys[id] = {true, collationKey(*s)};
            } else if (const Column& col = base.cols[std::size_t(sortField)]; id < base.rows && !col.isNull(id)) {
                keys[id] = {true, collationKey(col.text(id))};
            }
            keysMade(i);
        }
        done += ids.size();
        sortByKeys(ids, keys, indexDescending, done, total, progress);
    } else {
        std::vector<Value> keys(nextId);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            keys[ids[i]] = postedValue(ids[i], sortField);
            keysMade(i);
        }
        done += ids.size();
        sortByKeys(ids, keys, indexDescending, done, total, progress);
    }
    if (natural.empty()) natural = order;
    order = std::move(ids);
    ds.read_.sorted = true;
}

void ClientDataSet::setIndex(std::string_view fieldName, bool descending, const ProgressFn& progress) {
    if (!fieldName.empty() && findFieldIndex(d_->defs(), fieldName) < 0)
        throw DataError("Campo " + std::string(fieldName) + " não encontrado no conjunto de dados " + name_ + ".");
    if (Active()) d_->checkBrowseMode();
    d_->indexFieldName = std::string(fieldName);
    d_->indexDescending = descending && !fieldName.empty();
    if (!Active()) return;
    const std::uint32_t curId = d_->cur >= 0 ? d_->order[std::size_t(d_->cur)] : 0;
    d_->sortRows(progress);
    if (d_->cur >= 0) d_->cur = d_->positionOf(curId);
    d_->bof = d_->cur <= 0;
    d_->eof = d_->rowCount() == 0;
    d_->notify([](DataSetObserver& o) { o.dataSetChanged(); });
}

const std::string& ClientDataSet::indexFieldName() const { return d_->indexFieldName; }
bool ClientDataSet::indexDescending() const { return d_->indexDescending; }

}  // namespace platform
