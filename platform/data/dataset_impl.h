// Internal state of ClientDataSet.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/client_dataset.h"
#include "platform/data/progress.h"
#include "platform/data/packet_columns.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {

struct PLATFORM_DATA_EXPORT ClientDataSet::Impl {
    using RowValues = std::vector<Value>;
    struct LogEntry {
        ChangeKind kind;
        std::uint64_t seq;  // order of the first change, kept in the delta
    };

    // The change log; its size is mirrored for the inline field reads.
    struct ChangeLog : std::unordered_map<std::uint32_t, LogEntry> {
        using Base = std::unordered_map<std::uint32_t, LogEntry>;
        explicit ChangeLog(std::size_t& mirror) : size_(mirror) {}
        LogEntry& operator[](std::uint32_t id) {
            LogEntry& e = Base::operator[](id);
            size_ = size();
            return e;
        }
        template <class K>
        auto erase(K&& k) {
            auto r = Base::erase(std::forward<K>(k));
            size_ = size();
            return r;
        }
        void clear() {
            Base::clear();
            size_ = 0;
        }

    private:
        std::size_t& size_;
    };

    explicit Impl(ClientDataSet& owner)
        : ds(owner), log(owner.read_.changes), state(owner.read_.state), cur(owner.read_.cur) {
        owner.read_.base = &base;
    }

    ClientDataSet& ds;
    FieldDefs declared;
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<std::string> fieldNames;  // names the Field objects were made for

    // Rows as last loaded or merged. Row ids below base.rows are base rows; ids from
    // base.rows on are rows inserted since.
    PacketColumns base;
    std::vector<std::uint32_t> order;  // display order of row ids
    // Sort index: the field shown in order (empty = loaded order); while sorted, `natural`
    // holds the ids in loaded order, the order Data keeps.
    std::string indexFieldName;
    bool indexDescending = false;
    int sortField = -1;
    std::vector<std::uint32_t> natural;
    std::unordered_map<std::uint32_t, RowValues> overlay;  // current values of changed rows
    ChangeLog log;
    std::uint32_t nextId = 0;
    std::uint64_t nextSeq = 0;

    DataSetState& state;  // held in ds.read_
    int& cur;  // index into order, held in ds.read_
    bool eof = true, bof = true;
    RowValues buffer;  // the row being edited or inserted
    bool modified = false;
    int curBeforeInsert = -1;

    int disableCount = 0;
    bool changedWhileDisabled = false;
    std::vector<DataSetObserver*> observers;
    mutable std::vector<int> scopedRows;  // withRow stack

    const FieldDefs& defs() const { return base.fields; }
    int rowCount() const { return int(order.size()); }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }

    // Reading: the row fields look at (scoped row, else current), and one cell of it.
    int readRow() const { return scopedRows.empty() ? cur : scopedRows.back(); }
    struct Cell {
        const Value* value = nullptr;  // overlay or edit buffer
        const Column* column = nullptr;
        std::uint32_t baseRow = 0;
    };
    Cell cell(int row, int col) const {
        if (col < 0 || col >= int(base.cols.size())) return Cell{};
        return fieldCell(row, col);
    }
    // `col` is a field's own index, always in range.
    Cell fieldCell(int row, int col) const {
        Cell c;
        if (unsigned(row) >= order.size()) return c;
        if (row == cur && editing()) {
            c.value = &buffer[std::size_t(col)];
            return c;
        }
        const std::uint32_t id = order[std::size_t(row)];
        if (!overlay.empty())
            if (const RowValues* changed = changedRow(id)) {
                c.value = &(*changed)[std::size_t(col)];
                return c;
            }
        c.column = &base.cols[std::size_t(col)];
        c.baseRow = id;
        return c;
    }
    Value valueOf(const Cell& c) const;
    const RowValues* changedRow(std::uint32_t id) const;  // out of line: keeps reads lean
    Value cellValue(int row, int col) const { return valueOf(cell(row, col)); }
    RowValues postedRow(std::uint32_t id) const;  // current posted values
    RowValues baseRow(std::uint32_t id) const;  // values at load or last merge

    // Sort index.
    bool sorted() const { return sortField >= 0; }
    // `progress`, when given, hears how far the sort is (it cannot stop it).
    void sortRows(const ProgressFn& progress = {});
    Value postedValue(std::uint32_t id, int col) const;
    void insertNatural(std::uint32_t id, bool append);
    void eraseNatural(std::uint32_t id);
    int positionOf(std::uint32_t id) const { return int(std::find(order.begin(), order.end(), id) - order.begin()); }

    // Content.
    void install(PacketColumns cols);  // replaces rows, empties the log
    PacketColumns materialize() const;  // posted rows in display order
    void mergeModifiedInPlace();
    std::vector<std::uint32_t> loggedIds() const;
    std::string encodeDelta() const;
    void rebuildFields();

    // Editing steps.
    void requireActive() const;
    void checkBrowseMode();  // posts a modified pending row, cancels an unmodified one
    void postPending();
    void cancelPending();
    void beginInsert(bool append);
    void moveTo(int index);
    void prefetchAhead(int row);
    void setState(DataSetState s);

    // Observers (suppressed while controls are disabled).
    template <class F>
    void notify(F&& f) {
        if (disableCount > 0) {
            changedWhileDisabled = true;
            return;
        }
        forEachObserver(f);
    }
    // Observers may remove themselves or others while being told: each is checked again.
    template <class F>
    void forEachObserver(F&& f) {
        const auto copy = observers;
        for (auto* o : copy)
            if (std::find(observers.begin(), observers.end(), o) != observers.end()) f(*o);
    }
    void fire(const std::function<void(ClientDataSet&)>& handler) {
        if (handler) handler(ds);
    }
    // OnLogChange: the log entry of `id` as it stands now, its leaving, or the log emptied.
    void logChanged(std::uint32_t id);
    void logDropped(std::uint32_t id);
    void logCleared();
};

}  // namespace platform
