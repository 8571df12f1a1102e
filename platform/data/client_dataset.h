// In-memory client dataset: rows loaded from a data packet, a cursor, edit states,
// a change log (inserted, modified with original values, deleted), events, and
// observers through which data-aware controls follow it.
#pragma once

#include "delta.h"
#include "errors.h"
#include "field_def.h"
#include "packet.h"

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
class Field {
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
    void setValue(const Value& v);  // requires Edit or Insert state; Text cut to Size characters

    // Text: the value; Float: shortest decimal text with a decimal comma ("12,5");
    // Integer: decimal; Date: "dd/MM/yyyy"; null: "".
    std::string AsString() const;
    void SetAsString(std::string_view text);  // "" stores null for non-Text fields
    double AsFloat() const;                   // Text fields parse their text; null reads 0
    void SetAsFloat(double v);                // a Text field stores the shortest decimal text
    std::int64_t AsInteger() const;           // Text fields must hold decimal digits
    void SetAsInteger(std::int64_t v);
    Date AsDate() const;
    void SetAsDate(Date d);
    void Clear();  // null

    // Display and edit texts: OnGetText when set, else DisplayFormat on floats, else AsString.
    std::string DisplayText() const;
    std::string EditText() const;
    std::function<std::string(const Field& sender, bool displayText)> OnGetText;
    std::string DisplayFormat;  // Float fields, e.g. "US$ ###,###,##0.00" (pt-BR separators)

    // Asks the control bound to this field to take the input focus.
    void FocusControl();

private:
    ClientDataSet* owner_;
    int index_;
};

// What data-aware controls and data sources hear from a dataset. Notifications are
// suppressed between DisableControls and EnableControls, which then sends dataSetChanged.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void dataSetChanged() {}                 // content replaced, closed, opened, cancelled
    virtual void rowsInserted(int /*first*/, int /*count*/) {}
    virtual void rowsRemoved(int /*first*/, int /*count*/) {}
    virtual void recordChanged(int /*fieldIndex*/) {}  // current row's values; -1 = whole row
    virtual void scrolled() {}                        // current row moved
    virtual void stateChanged() {}
    virtual void updateData() {}                      // write pending control text (before post)
    virtual bool focusField(int /*fieldIndex*/) { return false; }  // true = focus taken
};

class ClientDataSet {
public:
    explicit ClientDataSet(std::string name = {});
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    const std::string& name() const { return name_; }

    // Declared (persistent) fields. A loaded packet must carry each of them under the same
    // name with a compatible type, else the load fails naming the field. With no declared
    // fields the packet's own fields are taken.
    void setFieldDefs(FieldDefs defs);
    const FieldDefs& fieldDefs() const;

    // Data: load replaces the whole content, empties the change log, opens, goes to the
    // first row. A failed load leaves the dataset exactly as it was.
    void SetData(std::string_view packetBytes);
    void loadPacket(Packet packet);
    std::string Data() const;   // all rows, pending changes included
    std::string Delta() const;  // the change log
    int ChangeCount() const;
    void MergeChangeLog();
    void CancelUpdates();
    void Close();
    bool Active() const;
    bool IsEmpty() const;
    int RecordCount() const;  // a row being inserted and not yet posted is not counted

    // Cursor.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;           // 1-based; 0 when empty
    void setRecNo(int recNo);    // moves to row recNo (1-based), posting first like a scroll

    // Editing.
    void Insert();  // new row before the current one
    void Append();  // new row at the end
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    DataSetState State() const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    Field& FieldByName(std::string_view name);  // DataError naming the field when absent
    Field* FindField(std::string_view name);
    Field& field(int index);
    int FieldCount() const;

    // Events. A handler that throws ends the operation; a throwing BeforePost leaves the
    // row in edit or insert state with its values.
    std::function<void(ClientDataSet&)> BeforeEdit, OnNewRecord, BeforePost, AfterPost,
        AfterScroll, BeforeApplyUpdates, BeforeDelete, AfterDelete, BeforeInsert, AfterInsert,
        AfterCancel, BeforeScroll;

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

    // Implementation.
    struct Impl;

private:
    std::string name_;
    std::unique_ptr<Impl> d_;
    friend class Field;
};

// Formats a number with a display format of the platform's numeric format language
// ('#', '0', ',' grouping, '.' decimal point, other characters literal; quoted text
// literal), using pt-BR separators: formatFloat("US$ ###,###,##0.00", 1234.5) is
// "US$ 1.234,50".
std::string formatFloat(std::string_view format, double value);

// Text helpers (UTF-8): width in characters, and the first n characters.
std::size_t utf8Length(std::string_view s);
std::string_view utf8Left(std::string_view s, std::size_t chars);

// pt-BR dates: "dd/MM/yyyy" <-> Date. parseDate throws DataError on an invalid text.
std::string formatDate(Date d);
Date parseDate(std::string_view text);
bool tryParseDate(std::string_view text, Date& out);
Date makeDate(int year, int month, int day);
void splitDate(Date d, int& year, int& month, int& day);

// Shortest decimal text of a double with a decimal comma ("12,5", "1", "0,1").
std::string shortestDecimal(double v);

}  // namespace platform
