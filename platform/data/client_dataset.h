// In-memory client dataset: rows loaded from a data packet, a cursor, edit states,
// a change log (inserted, modified with original values, deleted), events, and
// observers through which data-aware controls follow it.
#pragma once

#include "platform/data/data_export.h"

#include "delta.h"
#include "errors.h"
#include "field_def.h"
#include "packet.h"
#include "packet_columns.h"
#include "progress.h"
#include "text_format.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ClientDataSet;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A field of a client dataset. Reads and writes act on the dataset's current row
// (or on the row of a RowScope, see ClientDataSet::withRow).
class PLATFORM_DATA_EXPORT Field {
public:
    Field(ClientDataSet& owner, int index);

    const FieldDef& def() const;
    const std::string& FieldName() const;
    FieldType DataType() const;
    int Size() const;  // Text width in characters
    int index() const { return index_; }
    ClientDataSet& DataSet() const { return *owner_; }

    bool IsNull() const;
    Value value() const;
    // Requires Edit or Insert state and a field not declared read-only; Text is cut to Size
    // characters; other types convert (see the As/SetAs pairs).
    void setValue(const Value& v);

    // Text: the value; Float: shortest decimal text with a decimal comma ("12,5");
    // Integer: decimal; Date: "dd/MM/yyyy"; null: "".
    std::string AsString() const;
    // AsString without a copy: a view of the stored text, or of this field's own buffer for
    // other types. Valid until the dataset changes or the next AsStringView of this field.
    inline std::string_view AsStringView() const;
    // "" stores null for non-Text fields; Float takes pt-BR text ("1.234,5"), Date "dd/MM/yyyy".
    void SetAsString(std::string_view text);
    double AsFloat() const;  // Text fields parse their text; null reads 0
    void SetAsFloat(double v);  // a Text field stores the shortest decimal text
    std::int64_t AsInteger() const;  // Text fields must hold decimal digits; Float rounds
    void SetAsInteger(std::int64_t v);
    Date AsDate() const;
    void SetAsDate(Date d);
    void Clear();  // null

    // Display and edit texts: OnGetText when set, else DisplayFormat on floats, else AsString.
    std::string DisplayText() const;
    std::string EditText() const;
    std::function<std::string(const Field& sender, bool displayText)> OnGetText;
    // Writes a text the user typed: OnSetText when set (the handler writes the field
    // itself, e.g. a masked text back to its raw value), else SetAsString.
    void SetText(std::string_view text);
    std::function<void(Field& sender, const std::string& text)> OnSetText;
    std::string DisplayFormat;  // Float fields, e.g. "US$ ###,###,##0.00" (pt-BR separators)

    // Asks the control bound to this field to take the input focus.
    void FocusControl();

private:
    friend class ClientDataSet;  // re-indexes fields when a load changes their order
    ClientDataSet* owner_;
    int index_;
    mutable std::string scratch_;  // AsStringView of non-text values
    std::string_view formatCell(const Column* column, std::uint32_t row, const Value* value) const;
    std::string_view readView() const;  // every case AsStringView's inline path does not take
};

// What data-aware controls and data sources hear from a dataset. Notifications are
// suppressed between DisableControls and EnableControls, which then sends dataSetChanged.
// Either side may go first: an observer destroyed first leaves its datasets, a dataset
// destroyed first tells its observers (dataSetDestroyed).
class PLATFORM_DATA_EXPORT DataSetObserver {
public:
    DataSetObserver() = default;
    // A copy observes nothing until it is added itself.
    DataSetObserver(const DataSetObserver&) {}
    DataSetObserver& operator=(const DataSetObserver&) { return *this; }
    virtual ~DataSetObserver();
    virtual void dataSetChanged() {}  // content replaced, closed, opened, cancelled
    virtual void rowsInserted(int /*first*/, int /*count*/) {}
    virtual void rowsRemoved(int /*first*/, int /*count*/) {}
    virtual void recordChanged(int /*fieldIndex*/) {}  // current row's values; -1 = whole row
    virtual void scrolled() {}  // current row moved
    virtual void stateChanged() {}
    virtual void updateData() {}  // write pending control text (before post)
    virtual bool focusField(int /*fieldIndex*/) { return false; }  // true = focus taken
    // The dataset is being destroyed: forget it (calling it back is not allowed any more).
    virtual void dataSetDestroyed() {}

private:
    friend class ClientDataSet;
    std::vector<ClientDataSet*> observed_;
};

// What a change did to the change log, as OnLogChange tells it: one row's entry as it now
// stands (kind, originals, values), a row that left the log (edited back to its originals,
// or inserted and deleted), or the whole log emptied (a load, a merge, a cancel, a close).
struct LogChange {
    enum class What : std::uint8_t { Row, Dropped, Cleared };
    What what = What::Row;
    std::uint32_t row = 0;  // the row's identity in the log, until the log is emptied
    DeltaRow change;  // What::Row only
};

class PLATFORM_DATA_EXPORT ClientDataSet {
public:
    explicit ClientDataSet(std::string name = {});
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    const std::string& name() const { return name_; }

    // Declared (persistent) fields. A loaded packet must carry each of them under the same
    // name with a compatible type, else the load fails naming the field. Compatible: the
    // same type, or an Integer column for a declared Float (widened exactly below 2^53);
    // a Float never loads into an Integer, which would drop fractions. Texts longer than the
    // declared width are cut to it. Packet fields not declared follow the declared ones, so
    // Data() hands them back. With no declared fields the packet's own fields are taken.
    // Setting the fields closes the dataset.
    void setFieldDefs(FieldDefs defs);
    const FieldDefs& fieldDefs() const;

    // Data: load replaces the whole content, empties the change log, opens, goes to the
    // first row (AfterScroll fires, also for an empty packet). A failed load leaves the
    // dataset exactly as it was.
    void SetData(std::string_view packetBytes);
    void loadPacket(Packet packet);
    std::string Data() const;  // all posted rows, logged changes included
    // The change log in the order of first change: inserts with their values, modified rows
    // with their values at load or last merge and now, deleted rows with their originals.
    std::string Delta() const;
    int ChangeCount() const;  // rows in the log; an edit back to the original drops out
    void MergeChangeLog();  // posts a pending row first
    void CancelUpdates();  // cancels a pending row too
    void Close();
    // Posts a pending row, fires BeforeApplyUpdates, hands the delta to `send` when there
    // are changes, then merges the change log (left untouched when `send` throws).
    void ApplyUpdates(const std::function<void(const std::string& delta)>& send);
    bool Active() const;
    bool IsEmpty() const;  // no row to show; a row being inserted counts as one
    int RecordCount() const;  // a row being inserted and not yet posted is not counted

    // Cursor. Moving in Edit or Insert state first writes the controls' pending text, then
    // posts a row that was changed and cancels one left untouched (defaults set by
    // OnNewRecord alone do not count). Last and a delete of the last row set Eof.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;  // 1-based; 0 when empty
    void setRecNo(int recNo);  // moves to row recNo (1-based), posting first like a scroll

    // Editing. Insert/Append: BeforeInsert, BeforeScroll, Insert state, OnNewRecord (a throw
    // cancels the row), AfterInsert, AfterScroll. Edit: BeforeEdit, then Edit state; on an
    // empty dataset it appends; in Edit or Insert state it does nothing. Post: observers'
    // updateData, BeforePost (a throw keeps state and values), log, Browse, AfterPost.
    // Delete: a row being inserted is cancelled; else BeforeDelete, BeforeScroll, removal,
    // AfterDelete, AfterScroll.
    void Insert();  // new row before the current one
    void Append();  // new row at the end
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    DataSetState State() const;

    // Sort index: rows are shown (cursor, grids, row access) in the order of one field's
    // values, descending when asked; texts in pt-BR order, nulls first (last descending),
    // equal values in loaded order. Data, Delta and the change log are not affected. The
    // current row stays current; a pending row is posted first. Rows edited or inserted
    // later stay where they are until the index is set again; a load keeps the index.
    // An empty name goes back to the loaded order; an unknown name raises DataError.
    // `progress` hears how far a long sort is; the rows shown change only once it is done,
    // so what a paint reads meanwhile is the previous order.
    void setIndex(std::string_view fieldName, bool descending = false, const ProgressFn& progress = {});
    const std::string& indexFieldName() const;
    bool indexDescending() const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    Field& FieldByName(std::string_view name);  // DataError naming the field when absent
    Field* FindField(std::string_view name);
    Field& field(int index);
    int FieldCount() const;

    // Events. A handler that throws ends the operation; a throwing BeforePost leaves the
    // row in edit or insert state with its values.
    std::function<void(ClientDataSet&)> BeforeEdit, OnNewRecord, BeforePost, AfterPost, AfterScroll, BeforeApplyUpdates,
        BeforeDelete, AfterDelete, BeforeInsert, AfterInsert, AfterCancel, BeforeScroll;
    // Fires after every change of the change log (see LogChange); no event fires inside it.
    std::function<void(ClientDataSet&, const LogChange&)> OnLogChange;

    // Puts back a change log kept elsewhere (a journal of unsent changes) over the loaded
    // rows; each change's values are in this dataset's field order. A modified or deleted
    // row is found among the loaded rows by `keyFields` and takes the change's originals,
    // so that a send still meets the server's conflict check with what the user had seen;
    // one that is not loaded is added with them. Inserts are appended. Requires Browse state
    // and an empty log; fires no event (observers hear dataSetChanged); DataError on a change
    // whose values do not fit the fields.
    void restoreChanges(const std::vector<DeltaRow>& changes, const std::vector<std::string>& keyFields);
    // Every entry of the change log as OnLogChange would tell it, in the order of first change.
    void visitLog(const std::function<void(const LogChange&)>& fn) const;

    // Observers are not owned; each hears dataSetDestroyed when the dataset goes first.
    void addObserver(DataSetObserver* o);
    void removeObserver(DataSetObserver* o);
    // Asks observers to write pending text (done by Post itself too).
    void updateData();
    // Field::FocusControl: the first observer that takes the focus wins.
    void focusField(int fieldIndex);

    // Row access for grids without moving the cursor. Rows are 0-based in display order;
    // a row being inserted counts here (rowCountShown), unlike RecordCount.
    int rowCountShown() const;
    int currentRow() const;  // 0-based, -1 when empty
    Value valueAt(int row, int fieldIndex) const;
    // Runs fn with field reads (and OnGetText handlers) looking at `row`; no events fire.
    void withRow(int row, const std::function<void()>& fn) const;

    // Memory held by the rows, change log and edit buffer (benchmarks).
    std::size_t memoryBytes() const;

    // Implementation.
    struct Impl;
    // What fields read inline: kept by the implementation, which holds its state here.
    struct ReadState {
        DataSetState state = DataSetState::Inactive;
        int cur = -1;  // current row, 0-based
        std::size_t changes = 0;  // change-log entries; 0 means rows are as stored
        bool sorted = false;  // shown in a sort index's order, not as stored
        mutable int scopedDepth = 0;  // nested withRow calls (withRow is const)
        const PacketColumns* base = nullptr;
    };

private:
    std::string name_;
    ReadState read_;
    std::unique_ptr<Impl> d_;
    friend class Field;
};

// The dataset's controls disabled for the length of a scope: a walk over its rows shows
// once at the end, whether it finishes or fails part-way.
class [[nodiscard]] ScopedDisableControls {
public:
    explicit ScopedDisableControls(ClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~ScopedDisableControls() { ds_.EnableControls(); }
    ScopedDisableControls(const ScopedDisableControls&) = delete;
    ScopedDisableControls& operator=(const ScopedDisableControls&) = delete;

private:
    ClientDataSet& ds_;
};

// Browsing the rows as loaded and unsorted, a Text field is read straight from its column.
std::string_view Field::AsStringView() const {
    const ClientDataSet::ReadState& rs = owner_->read_;
    if (rs.state == DataSetState::Browse && rs.changes == 0 && !rs.sorted && rs.scopedDepth == 0) [[likely]] {
        const Column& col = rs.base->cols[std::size_t(index_)];
        const auto row = std::size_t(rs.cur);
        if (col.type == FieldType::Text && row < rs.base->rows)
            return col.isNull(row) ? std::string_view() : col.text(row);
    }
    return readView();
}

// Edit and Insert: a row is being changed and not yet posted.
inline bool isEditing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }
inline bool isEditing(const ClientDataSet& ds) { return isEditing(ds.State()); }

}  // namespace platform
