// ClientDataSet: states, cursor, editing, events and observers.
#include "platform/data/client_dataset.h"

#include "platform/data/dataset_impl.h"

#include <algorithm>

namespace platform {

// Carries out cursor moves, edits and deletes on the rows, and tells event handlers and observers
// about them. The order list maps shown positions to row ids. An edited row lives in a buffer
// until postPending moves it into the overlay under its id and updates the change log. Cursor
// moves and inserts first call checkBrowseMode, which posts or cancels a pending row, so row
// counts and positions must be read after it. Observers and datasets hold pointers to each other,
// and whichever is destroyed first unlinks itself.
ClientDataSet::ClientDataSet(std::string name) : name_(std::move(name)), d_(std::make_unique<Impl>(*this)) {}
ClientDataSet::~ClientDataSet() {
    // Each observer is told once, and may remove others while being told.
    while (!d_->observers.empty()) {
        DataSetObserver* o = d_->observers.front();
        d_->observers.erase(d_->observers.begin());
        // Both links are cut before the call, so an observer that deletes itself in
        // dataSetDestroyed does not call back into this dataset.
        std::erase(o->observed_, this);
        o->dataSetDestroyed();
    }
}

// removeObserver erases the dataset from observed_, which is what shortens the list on each pass
// and ends the loop.
DataSetObserver::~DataSetObserver() {
    while (!observed_.empty()) observed_.back()->removeObserver(this);
}

void ClientDataSet::Impl::requireActive() const {
    if (state == DataSetState::Inactive)
        throw DataError("Operação não permitida: o conjunto de dados " + ds.name() + " não está aberto.");
}

void ClientDataSet::Impl::setState(DataSetState s) {
    if (state == s) return;
    // The new state is stored first, so observers that ask for it while being told read the new
    // one.
    state = s;
    notify([](DataSetObserver& o) { o.stateChanged(); });
}

// Leaves Edit or Insert before the cursor moves. The controls write their text first because that
// may be what marks the row as modified. A throw from BeforePost passes through here and stops the
// caller's move.
void ClientDataSet::Impl::checkBrowseMode() {
    if (!editing()) return;
    if (disableCount == 0) ds.updateData();
    if (modified) ds.Post();
    else ds.Cancel();
}

// Drops the pending row without firing events. An inserted row has no log or overlay entry before
// it is posted, so taking its id out of the row lists is enough to undo it.
void ClientDataSet::Impl::cancelPending() {
    if (state == DataSetState::Insert) {
        const int pos = cur;
        eraseNatural(order[std::size_t(pos)]);
        order.erase(order.begin() + pos);
        // Returns to the row that was current before the insert. With three rows and the cursor on
        // 1, Append puts the new row at 3, and cancelling gives min(1, 2) = 1. If the dataset was
        // empty, the result is -1.
        cur = std::min(curBeforeInsert, rowCount() - 1);
        eof = rowCount() == 0;
        bof = cur <= 0;
        buffer.clear();
        modified = false;
        setState(DataSetState::Browse);
        notify([pos](DataSetObserver& o) {
            o.rowsRemoved(pos, 1);
            o.scrolled();
        });
    } else if (state == DataSetState::Edit) {
        // The edit touched only the buffer, so clearing it brings the posted values back into
        // view.
        buffer.clear();
        modified = false;
        setState(DataSetState::Browse);
        notify([](DataSetObserver& o) { o.recordChanged(-1); });
    }
}

// Records the edit buffer in the change log. An edit that leaves a loaded row as it was
// loaded drops it from the log.
void ClientDataSet::Impl::postPending() {
    // The cases below are tried in order: a new row, a posted insert edited again, a row back at
    // its originals, and any other change.
    const std::uint32_t id = order[std::size_t(cur)];
    bool dropped = false;
    if (state == DataSetState::Insert) {
        overlay[id] = std::move(buffer);
        log[id] = LogEntry{ChangeKind::Insert, nextSeq++};
    } else if (auto it = log.find(id); it != log.end() && it->second.kind == ChangeKind::Insert) {
        // The row stays an Insert with its first sequence number; only its values are replaced.
        overlay[id] = std::move(buffer);
    } else if (buffer == baseRow(id)) {
        overlay.erase(id);
        // True only if the row had been logged: an edit that changed nothing on an unlogged row
        // reports nothing to OnLogChange.
        dropped = log.erase(id) > 0;
    } else {
        overlay[id] = std::move(buffer);
        // A row already in the log keeps its number, so after edits to A, then B, then A again, A
        // still comes before B.
        if (it == log.end()) log[id] = LogEntry{ChangeKind::Modify, nextSeq++};
    }
    buffer.clear();
    modified = false;
    setState(DataSetState::Browse);
    notify([](DataSetObserver& o) { o.recordChanged(-1); });
    if (dropped) logDropped(id);
    else if (log.count(id) > 0) logChanged(id);
}

// Call this only once the log and overlay are up to date, since it reads the row's entry from
// both. An insert has no originals, and a delete has no new values, so its overlay entry may
// already be gone.
void ClientDataSet::Impl::logChanged(std::uint32_t id) {
    if (!ds.OnLogChange) return;
    LogChange c;
    c.row = id;
    c.change.kind = log.at(id).kind;
    if (c.change.kind != ChangeKind::Insert) c.change.before = baseRow(id);
    if (c.change.kind != ChangeKind::Delete) c.change.after = overlay.at(id);
    ds.OnLogChange(ds, c);
}

void ClientDataSet::Impl::logDropped(std::uint32_t id) {
    if (!ds.OnLogChange) return;
    LogChange c;
    c.what = LogChange::What::Dropped;
    c.row = id;
    ds.OnLogChange(ds, c);
}

void ClientDataSet::Impl::logCleared() {
    if (!ds.OnLogChange) return;
    LogChange c;
    c.what = LogChange::What::Cleared;
    ds.OnLogChange(ds, c);
}

void ClientDataSet::Impl::beginInsert(bool append) {
    requireActive();
    checkBrowseMode();
    fire(ds.BeforeInsert);
    fire(ds.BeforeScroll);
    // Worked out after the Before events, whose handlers may move the cursor. With the cursor on
    // 2, Insert takes position 2 and pushes that row to 3; Append on five rows takes 5. An empty
    // dataset has cur -1 and gets position 0.
    const int pos = append || cur < 0 ? rowCount() : cur;
    curBeforeInsert = cur;
    // nextId goes up only on the following line, so both lists receive the same id.
    insertNatural(nextId, append);
    order.insert(order.begin() + pos, nextId++);
    cur = pos;
    buffer.assign(base.cols.size(), std::monostate{});
    modified = false;
    eof = bof = false;
    setState(DataSetState::Insert);
    // Observers learn of the row before OnNewRecord runs, so if the handler throws, cancelPending
    // has to tell them it was removed.
    notify([pos](DataSetObserver& o) {
        o.rowsInserted(pos, 1);
        o.scrolled();
    });
    try {
        fire(ds.OnNewRecord);
    } catch (...) {
        cancelPending();
        throw;
    }
    modified = false;  // defaults alone do not keep a row the user left untouched
    fire(ds.AfterInsert);
    fire(ds.AfterScroll);
}

// A pass reads every column at each row, dozens of streams at once: fetch the rows a
// few steps ahead so the walk does not wait on memory.
[[gnu::always_inline]] inline void ClientDataSet::Impl::prefetchAhead(int row) {
    // Text needs two steps, because the address of its bytes comes from its offset. At row 100 the
    // offset for position 132 is fetched, along with the bytes for position 108, whose offset was
    // requested 24 rows earlier.
    constexpr std::size_t kNear = 8, kFar = 32;
    const std::size_t near = std::size_t(row) + kNear, far = std::size_t(row) + kFar;
    if (near >= order.size()) return;
    const std::uint32_t nearId = order[near];
    const std::uint32_t farId = far < order.size() ? order[far] : nearId;
    // Ids from base.rows upward have no place in the loaded columns, and indexing them there would
    // run past the arrays.
    if (nearId >= base.rows || farId >= base.rows) return;
    for (const Column& c : base.cols) {
        switch (c.type) {
        case FieldType::Text:
            __builtin_prefetch(&c.offsets[farId]);
            __builtin_prefetch(c.bytes.data() + c.offsets[nearId]);
            break;
        case FieldType::Float: __builtin_prefetch(&c.floats[farId]); break;
        case FieldType::Integer: __builtin_prefetch(&c.ints[farId]); break;
        case FieldType::Date: __builtin_prefetch(&c.dates[farId]); break;
        }
    }
}

void ClientDataSet::Impl::moveTo(int index) {
    requireActive();
    // Must come before the index is limited and compared, since posting or cancelling can change
    // both the row count and cur.
    checkBrowseMode();
    index = std::clamp(index, 0, rowCount() - 1);
    if (rowCount() == 0 || index == cur) return;
    fire(ds.BeforeScroll);
    if (index == cur + 1) prefetchAhead(index);  // inline: a call without effects would be dropped
    cur = index;
    notify([](DataSetObserver& o) { o.scrolled(); });
    fire(ds.AfterScroll);
}

// ---- cursor ----

void ClientDataSet::First() {
    d_->moveTo(0);
    // moveTo does not touch the end flags, so they are set here even when the cursor was already
    // on the first row.
    d_->bof = true;
    d_->eof = d_->rowCount() == 0;
}

void ClientDataSet::Last() {
    d_->moveTo(d_->rowCount() - 1);
    d_->eof = true;
    d_->bof = d_->rowCount() == 0;
}

void ClientDataSet::Next() {
    d_->requireActive();
    d_->checkBrowseMode();
    // Arriving on the last row does not set eof; only a further Next does. With three rows, the
    // second Next lands on index 2 with eof still false, and the third sets it and stays there. A
    // "while not Eof" loop therefore visits the last row too.
    if (d_->cur + 1 < d_->rowCount()) {
        d_->moveTo(d_->cur + 1);
        d_->bof = d_->eof = false;
    } else {
        d_->eof = true;
    }
}

void ClientDataSet::Prior() {
    d_->requireActive();
    d_->checkBrowseMode();
    if (d_->cur > 0) {
        d_->moveTo(d_->cur - 1);
        d_->bof = d_->eof = false;
    } else {
        d_->bof = true;
    }
}

// A closed dataset counts as being at both ends, so loops over it stop at once.
bool ClientDataSet::Eof() const { return d_->state == DataSetState::Inactive || d_->eof; }
bool ClientDataSet::Bof() const { return d_->state == DataSetState::Inactive || d_->bof; }
int ClientDataSet::RecNo() const { return d_->cur + 1; }

void ClientDataSet::setRecNo(int recNo) {
    d_->requireActive();
    d_->checkBrowseMode();
    // A number out of range is ignored without an error, but a pending row has already been posted
    // or cancelled by then.
    if (recNo < 1 || recNo > d_->rowCount()) return;
    d_->moveTo(recNo - 1);
    d_->bof = d_->cur == 0;
    d_->eof = false;
}

// ---- editing ----

void ClientDataSet::Insert() { d_->beginInsert(false); }
void ClientDataSet::Append() { d_->beginInsert(true); }

void ClientDataSet::Edit() {
    d_->requireActive();
    if (d_->editing()) return;
    if (d_->rowCount() == 0) {
        Append();
        return;
    }
    d_->fire(BeforeEdit);
    // Copied after BeforeEdit, so a throwing handler leaves the dataset in Browse. postPending
    // later compares this full copy with the originals.
    d_->buffer = d_->postedRow(d_->order[std::size_t(d_->cur)]);
    d_->modified = false;
    d_->setState(DataSetState::Edit);
}

void ClientDataSet::Post() {
    d_->requireActive();
    if (!d_->editing()) return;
    // Brings in the text still held by controls, so that BeforePost checks what the user typed.
    updateData();
    d_->fire(BeforePost);  // a throw leaves the row in its state with its values
    d_->postPending();
    d_->fire(AfterPost);
}

void ClientDataSet::Cancel() {
    d_->requireActive();
    if (!d_->editing()) return;
    d_->cancelPending();
    d_->fire(AfterCancel);
}

void ClientDataSet::Delete() {
    d_->requireActive();
    if (d_->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (d_->rowCount() == 0) throw DataError("Não é possível excluir: o conjunto de dados " + name_ + " está vazio.");
    d_->fire(BeforeDelete);
    d_->fire(BeforeScroll);
    // Waits until both Before events have passed, so a handler that throws leaves the edit and its
    // values intact.
    if (d_->state == DataSetState::Edit) {
        d_->buffer.clear();
        d_->modified = false;
    }
    const int pos = d_->cur;
    const std::uint32_t id = d_->order[std::size_t(pos)];
    auto it = d_->log.find(id);
    const bool dropped = it != d_->log.end() && it->second.kind == ChangeKind::Insert;
    if (dropped) {
        d_->log.erase(it);  // inserted then deleted: nothing to send
    } else {
        // A row modified earlier keeps its place in the log when its entry turns into a delete.
        const std::uint64_t seq = it != d_->log.end() ? it->second.seq : d_->nextSeq++;
        d_->log[id] = Impl::LogEntry{ChangeKind::Delete, seq};
    }
    d_->overlay.erase(id);
    if (d_->sorted()) d_->eraseNatural(id);
    d_->order.erase(d_->order.begin() + pos);
    // Deleting the last row ends a pass: "while not Eof: Delete or Next" stops there.
    d_->eof = pos >= d_->rowCount();
    // The following row slides into the freed position. With three rows, deleting index 1 keeps
    // cur at 1; deleting index 2 sets eof and gives min(2, 1) = 1. Removing the only row gives -1.
    d_->cur = std::min(pos, d_->rowCount() - 1);
    d_->bof = d_->cur <= 0;
    d_->setState(DataSetState::Browse);
    d_->notify([pos](DataSetObserver& o) {
        o.rowsRemoved(pos, 1);
        o.scrolled();
    });
    if (dropped) d_->logDropped(id);
    else d_->logChanged(id);
    d_->fire(AfterDelete);
    d_->fire(AfterScroll);
}

DataSetState ClientDataSet::State() const { return d_->state; }

// ---- state ----

void ClientDataSet::Close() {
    if (d_->state == DataSetState::Inactive) return;
    // Read before install replaces the content, so Cleared is reported only when something had
    // been logged. Close does not call checkBrowseMode: a pending row is discarded, not posted.
    const bool logged = !d_->log.empty();
    // Columns built from the field definitions alone keep the fields while dropping the rows.
    d_->install(PacketColumns(d_->base.fields));
    d_->cur = -1;
    d_->eof = d_->bof = true;
    // Set directly rather than through setState, so that observers hear dataSetChanged before
    // stateChanged.
    d_->state = DataSetState::Inactive;
    d_->notify([](DataSetObserver& o) {
        o.dataSetChanged();
        o.stateChanged();
    });
    if (logged) d_->logCleared();
}

bool ClientDataSet::Active() const { return d_->state != DataSetState::Inactive; }
bool ClientDataSet::IsEmpty() const { return rowCountShown() == 0; }

int ClientDataSet::RecordCount() const {
    if (!Active()) return 0;
    return d_->rowCount() - (d_->state == DataSetState::Insert ? 1 : 0);
}

// ---- controls ----

void ClientDataSet::DisableControls() {
    // Calls nest, and only the outermost one resets the flag; a nested call must not forget a
    // change already noted.
    if (d_->disableCount++ == 0) d_->changedWhileDisabled = false;
}

void ClientDataSet::EnableControls() {
    // An unmatched call is ignored, which keeps the count from going negative.
    if (d_->disableCount == 0) return;
    if (--d_->disableCount == 0 && d_->changedWhileDisabled) {
        d_->changedWhileDisabled = false;
        d_->notify([](DataSetObserver& o) {
            o.dataSetChanged();
            o.stateChanged();
        });
    }
}

bool ClientDataSet::ControlsDisabled() const { return d_->disableCount > 0; }

void ClientDataSet::addObserver(DataSetObserver* o) {
    if (!o || std::find(d_->observers.begin(), d_->observers.end(), o) != d_->observers.end()) return;
    d_->observers.push_back(o);
    // The back link lets the observer's destructor leave the datasets it still follows.
    o->observed_.push_back(this);
}

void ClientDataSet::removeObserver(DataSetObserver* o) {
    if (!o) return;
    std::erase(d_->observers, o);
    std::erase(o->observed_, this);
}

void ClientDataSet::updateData() {
    // While controls are disabled, a Post stores what the buffer holds without collecting text
    // from controls.
    if (d_->disableCount > 0) return;
    d_->forEachObserver([](DataSetObserver& o) { o.updateData(); });
}

// Focus requests are not suppressed by DisableControls: a failing check must still
// put the user back on its field.
void ClientDataSet::focusField(int fieldIndex) {
    bool taken = false;
    // The short-circuit keeps later observers from being asked once one has taken the focus.
    d_->forEachObserver([&](DataSetObserver& o) { taken = taken || o.focusField(fieldIndex); });
}

// ---- fields and rows ----

Field& ClientDataSet::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw DataError("Campo " + std::string(name) + " não encontrado no conjunto de dados " + name_ + ".");
}

Field* ClientDataSet::FindField(std::string_view name) {
    // The fields list runs parallel to the definitions, so one index serves both.
    const int i = findFieldIndex(d_->defs(), name);
    return i < 0 ? nullptr : d_->fields[std::size_t(i)].get();
}

Field& ClientDataSet::field(int index) {
    if (index < 0 || index >= FieldCount())
        throw DataError("Campo de índice " + std::to_string(index) + " inexistente em " + name_ + ".");
    return *d_->fields[std::size_t(index)];
}

int ClientDataSet::FieldCount() const { return int(d_->fields.size()); }

int ClientDataSet::rowCountShown() const { return Active() ? d_->rowCount() : 0; }
int ClientDataSet::currentRow() const { return d_->cur; }

Value ClientDataSet::valueAt(int row, int fieldIndex) const { return d_->cellValue(row, fieldIndex); }

void ClientDataSet::withRow(int row, const std::function<void()>& fn) const {
    d_->scopedRows.push_back(row);
    // A depth above zero turns off the direct path in AsStringView, which would read the cursor's
    // row instead of this one.
    ++read_.scopedDepth;
    struct Pop {
        std::vector<int>& v;
        int& depth;
        // Runs even when fn throws, so the row scope does not outlive the call. Nested calls
        // unwind in reverse order.
        ~Pop() {
            v.pop_back();
            --depth;
        }
    } pop{d_->scopedRows, read_.scopedDepth};
    fn();
}

}  // namespace platform
