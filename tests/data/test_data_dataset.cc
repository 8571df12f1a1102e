// Client dataset: loading, cursor, editing states, events, observers and the change log.
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace platform;

namespace {
// Exercises ClientDataSet through its public calls on small in-memory packets: loading, cursor
// moves, edit states, event order, field conversions and the change log. The schema and rows come
// from declared() and packet(), and the fixture loads rows A, B and C before each of its tests.
// Results are read back through codes(), the Recorder's log or deltaOf(). Events and notifications
// share one log, so tests that check order attach the recorder only after the moves they want left
// out. Tests also index columns by number: CODIGO 0, NOME 1, VALOR 2, DATA 3.
FieldDefs declared() {
    FieldDefs f(4);
    f[0] = {"CODIGO", FieldType::Text, 4, "Código", false, false, ""};
    f[1] = {"NOME", FieldType::Text, 5, "Nome", false, false, ""};
    f[2] = {"VALOR", FieldType::Float, 0, "", false, false, ""};
    f[3] = {"DATA", FieldType::Date, 0, "", false, false, ""};
    return f;
}

// Encodes one row per code, with NOME derived from it and VALOR counting up from 1: packet({"A",
// "B"}) holds (A, nA, 1) and (B, nB, 2). DATA is not set. The defs passed in must have CODIGO and
// NOME, whose positions are used unchecked.
std::string packet(std::initializer_list<const char*> codes, FieldDefs defs = declared()) {
    // The positions are looked up before defs is moved into the builder.
    const int codigo = findFieldIndex(defs, "CODIGO"), nome = findFieldIndex(defs, "NOME"),
              valor = findFieldIndex(defs, "VALOR");
    PacketBuilder b(std::move(defs));
    double v = 1;
    for (const char* c : codes) {
        b.addRow();
        b.setValue(std::size_t(codigo), std::string(c));
        b.setValue(std::size_t(nome), std::string("n") + c);
        // The refused-load test passes defs without VALOR, so this column may be missing.
        if (valor >= 0) b.setValue(std::size_t(valor), v++);
    }
    return std::move(b).encode();
}

// Reads column 0 of each shown row through valueAt, so the cursor stays where it is. A row being
// inserted is listed too, since rowCountShown counts it. Column 0 must hold text or null.
std::vector<std::string> codes(ClientDataSet& ds) {
    std::vector<std::string> out;
    for (int r = 0; r < ds.rowCountShown(); ++r) {
        const Value v = ds.valueAt(r, 0);
        out.push_back(isNull(v) ? "<null>" : std::get<std::string>(v));
    }
    return out;
}

// Records dataset events and observer notifications in order.
struct Recorder : DataSetObserver {
    std::vector<std::string> log;
    void dataSetChanged() override { log.push_back("changed"); }
    // f is the 0-based first row and n the number of rows, so "inserted 1+1" means one row at
    // index 1.
    void rowsInserted(int f, int n) override {
        log.push_back("inserted " + std::to_string(f) + "+" + std::to_string(n));
    }
    void rowsRemoved(int f, int n) override { log.push_back("removed " + std::to_string(f) + "+" + std::to_string(n)); }
    void scrolled() override { log.push_back("scrolled"); }
    void stateChanged() override { log.push_back("state"); }
    // Plays a control with typed text not yet written to its field. The reset makes the text go in
    // once, and the write succeeds only while the dataset is being edited.
    void updateData() override {
        log.push_back("updateData");
        if (pendingText) {
            ds->FieldByName("NOME").SetAsString(*pendingText);
            pendingText.reset();
        }
    }
    // Used only when pendingText is set, so a Recorder that just logs may leave it null.
    ClientDataSet* ds = nullptr;
    std::optional<std::string> pendingText;
};

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fields are declared before the load, so the packet is checked and adapted against them.
        ds.setFieldDefs(declared());
        ds.SetData(packet({"A", "B", "C"}));
        rec.ds = &ds;
    }
    // Replaces the handlers of these events, so a test that needs its own handler assigns it after
    // this call. Until then nothing is logged, which keeps the fixture's load out of the expected
    // lists.
    void hookEvents() {
        auto note = [this](const char* what) { return [this, what](ClientDataSet&) { rec.log.push_back(what); }; };
        ds.BeforeEdit = note("BeforeEdit");
        ds.BeforeInsert = note("BeforeInsert");
        ds.OnNewRecord = note("OnNewRecord");
        ds.AfterInsert = note("AfterInsert");
        ds.BeforePost = note("BeforePost");
        ds.AfterPost = note("AfterPost");
        ds.BeforeScroll = note("BeforeScroll");
        ds.AfterScroll = note("AfterScroll");
        ds.BeforeDelete = note("BeforeDelete");
        ds.AfterDelete = note("AfterDelete");
        ds.addObserver(&rec);
    }
    ClientDataSet ds{"cdsTeste"};
    // Declared after ds and so destroyed before it; the recorder has to detach itself then, as the
    // lifetime test below checks.
    Recorder rec;
};

Delta deltaOf(const ClientDataSet& ds) { return Delta::decode(ds.Delta()); }
}  // namespace

TEST_F(DataSetTest, LoadOpensOnFirstRowAndEmptiesTheLog) {
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("x");
    ds.Post();
    // Leaves the cursor on row 3 with one logged change, so that the load has both a position and
    // a log to reset.
    ds.Last();
    ASSERT_EQ(ds.ChangeCount(), 1);
    ds.SetData(packet({"X", "Y"}));
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.ChangeCount(), 0);
    // The name is given in lower case: field lookup ignores case.
    EXPECT_EQ(ds.FieldByName("codigo").AsString(), "X");
}

TEST_F(DataSetTest, LoadTellsControlsAndScrollsToTheFirstRow) {
    hookEvents();
    ds.SetData(packet({"X"}));
    // A load gives no BeforeScroll and no "scrolled"; "changed" already covers the whole list.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed", "state", "AfterScroll"}));
    rec.log.clear();
    ds.SetData(packet({}));  // an empty list still tells the screen its row changed
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed", "state", "AfterScroll"}));
}

TEST_F(DataSetTest, FullPassWithFirstNextEof) {
    std::string seen;
    ds.DisableControls();
    // Eof turns true only when Next is called on the last row, not on reaching it; otherwise C
    // would be missed.
    for (ds.First(); !ds.Eof(); ds.Next()) seen += ds.FieldByName("CODIGO").AsString();
    ds.EnableControls();
    EXPECT_EQ(seen, "ABC");
    ds.SetData(packet({}));
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    // With no current row a field reads as null instead of throwing.
    EXPECT_TRUE(ds.FieldByName("CODIGO").IsNull());
}

// Delete leaves the cursor on the row that follows, so Next is called only when nothing was
// deleted. Here A is passed, x deleted, B passed and both remaining x deleted. Deleting the last
// row must also set Eof: the cursor falls back to B, which would otherwise be visited a second
// time.
TEST_F(DataSetTest, PassDeletingSomeRowsVisitsEachOnce) {
    ds.SetData(packet({"A", "x", "B", "x", "x"}));
    std::string visited;
    for (ds.First(); !ds.Eof();) {
        visited += ds.FieldByName("CODIGO").AsString();
        if (ds.FieldByName("CODIGO").AsString() == "x") ds.Delete();
        else ds.Next();
    }
    EXPECT_EQ(visited, "AxBxx");
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ds.ChangeCount(), 3);
}

TEST_F(DataSetTest, RefusedLoadLeavesDatasetAsItWas) {
    // Moves to row 2 and logs one edit, so that position, values and log would all show a
    // half-done load.
    ds.Next();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("mudou");
    ds.Post();
    FieldDefs missing = declared();
    // Erasing shifts DATA to index 2, which is why the other case starts from a fresh declared().
    missing.erase(missing.begin() + 2);  // no VALOR
    FieldDefs wrongType = declared();
    wrongType[3].type = FieldType::Text;  // DATA as text
    struct Case {
        FieldDefs defs;
        const char* field;
    };
    for (const Case& c : {Case{missing, "VALOR"}, Case{wrongType, "DATA"}}) {
        try {
            ds.SetData(packet({"Z"}, c.defs));
            // Records the failure without leaving the loop, so the checks below still run for this
            // case.
            ADD_FAILURE() << "loaded";
        } catch (const DataError& e) {
            // The message has to name the offending field.
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
        EXPECT_THROW(ds.SetData("garbage"), DataError);
        EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(ds.RecNo(), 2);
        EXPECT_EQ(ds.FieldByName("NOME").AsString(), "mudou");
        EXPECT_EQ(ds.ChangeCount(), 1);
    }
}

TEST(DataSetDeclaration, RefusesRepeatedOrEmptyNames) {
    ClientDataSet ds("cdsX");
    FieldDefs twice = declared();
    // Differs from CODIGO only in case, which still counts as a repeated name.
    twice[2].name = "codigo";
    EXPECT_THROW(ds.setFieldDefs(twice), DataError);
    FieldDefs unnamed = declared();
    unnamed[1].name.clear();
    EXPECT_THROW(ds.setFieldDefs(unnamed), DataError);
    // A refused declaration leaves no fields behind, not even the valid ones ahead of the bad one.
    EXPECT_EQ(ds.FieldCount(), 0);
}

// The packet has the declared fields in another order, with longer texts, an integer where a float
// is declared, and one extra field. The declared order, types and sizes win, so CODIGO stays field
// 0 and 7 is read as 7.0.
TEST_F(DataSetTest, CompatibleLoadReordersWidensAndCutsTexts) {
    FieldDefs other(5);
    other[0] = {"DATA", FieldType::Date, 0, "", false, false, ""};
    other[1] = {"EXTRA", FieldType::Text, 0, "", false, false, ""};
    other[2] = {"VALOR", FieldType::Integer, 0, "", false, false, ""};
    other[3] = {"NOME", FieldType::Text, 50, "", false, false, ""};
    other[4] = {"CODIGO", FieldType::Text, 50, "", false, false, ""};
    PacketBuilder b(other);
    b.addRow();
    // These positions are those of the packet's own fields, not of declared().
    b.setDate(0, Date{10});
    b.setText(1, "kept");
    b.setInteger(2, 7);
    b.setText(3, "São Paulo");
    b.setText(4, "ABCDEFG");
    ds.SetData(std::move(b).encode());
    // Sizes count characters, not bytes: "São P" has five characters but takes six bytes in UTF-8.
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "São P");
    EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "ABCD");
    EXPECT_EQ(ds.FieldByName("VALOR").DataType(), FieldType::Float);
    EXPECT_EQ(ds.FieldByName("VALOR").AsFloat(), 7.0);
    EXPECT_EQ(ds.FieldByName("DATA").AsDate(), Date{10});
    EXPECT_EQ(ds.field(0).FieldName(), "CODIGO");
    EXPECT_EQ(ds.FieldByName("NOME").def().label, "Nome");  // declared attributes win
    // An undeclared field is carried and handed back.
    EXPECT_EQ(Packet::decode(ds.Data()).text(std::size_t(Packet::decode(ds.Data()).fieldIndex("EXTRA")), 0), "kept");
    EXPECT_THROW(ds.FieldByName("NAOEXISTE"), DataError);
}

TEST_F(DataSetTest, FieldConversions) {
    ds.Edit();
    Field& nome = ds.FieldByName("NOME");
    Field& valor = ds.FieldByName("VALOR");
    Field& data = ds.FieldByName("DATA");
    nome.SetAsFloat(12.5);
    // Numbers turn into text with a comma as the decimal mark, and are read back the same way.
    EXPECT_EQ(nome.AsString(), "12,5");
    EXPECT_EQ(nome.AsFloat(), 12.5);
    nome.SetAsString("0042");
    EXPECT_EQ(nome.AsInteger(), 42);
    nome.SetAsString("São Paulo");
    EXPECT_EQ(nome.AsString(), "São P");
    EXPECT_EQ(nome.Size(), 5);
    // The text now held, "São P", is no number, so reading it as one throws instead of giving 0.
    EXPECT_THROW(nome.AsInteger(), DataError);
    struct Num {
        const char* text;
        double value;
    };
    // Dots may only separate groups of three digits and the comma starts the decimals: "1.234,5"
    // becomes 1234.5. Blanks around the number, a leading sign and a missing whole part are
    // accepted.
    for (const Num& n : {Num{"1234,5", 1234.5}, Num{"1.234,5", 1234.5}, Num{" -1.234.567 ", -1234567}, Num{",5", 0.5},
                         Num{"+7", 7}, Num{"0,000001", 0.000001}}) {
        valor.SetAsString(n.text);
        EXPECT_EQ(valor.AsFloat(), n.value) << n.text;
    }
    // "12.5" and "12.3456" fail because the digits after a dot are not a group of three; "-" and
    // "," fail for having no digit.
    for (const char* bad : {"12.5", "1.23,4", "1,2,3", "abc", "-", "1e5", "1 234", ",", "12.3456"}) {
        EXPECT_THROW(valor.SetAsString(bad), DataError) << bad;
        // 0.000001 is what the last accepted text above wrote, so this value depends on the order
        // of that list.
        EXPECT_EQ(valor.AsFloat(), 0.000001) << bad;  // a refused write keeps the value
    }
    valor.SetAsFloat(2.5);
    // Reading as an integer rounds to the nearest: 2.5 gives 3, where cutting or rounding half to
    // even would give 2.
    EXPECT_EQ(valor.AsInteger(), 3);
    valor.SetAsFloat(-2.4);
    EXPECT_EQ(valor.AsInteger(), -2);
    valor.SetAsString("");
    // Empty text means null, not zero.
    EXPECT_TRUE(valor.IsNull());
    data.SetAsString("25/12/2024");
    EXPECT_EQ(data.AsDate(), makeDate(2024, 12, 25));
    EXPECT_EQ(data.AsString(), "25/12/2024");
    data.Clear();
    EXPECT_TRUE(data.IsNull());
    EXPECT_EQ(data.AsString(), "");
    ds.Cancel();
    EXPECT_THROW(nome.SetAsString("x"), DataError);  // browse state
    FieldDefs locked = declared();
    locked[1].readOnly = true;
    ClientDataSet ro("cdsSomenteLeitura");
    ro.setFieldDefs(locked);
    ro.SetData(packet({"A"}));
    ro.Edit();
    EXPECT_THROW(ro.FieldByName("NOME").SetAsString("x"), DataError);
    // Read-only stops writes through the field but not the load, which has filled in "nA".
    EXPECT_EQ(ro.FieldByName("NOME").AsString(), "nA");
}

TEST_F(DataSetTest, DisplayTextUsesHandlerThenFormat) {
    ds.Edit();
    ds.FieldByName("VALOR").SetAsFloat(1234.5);
    ds.FieldByName("VALOR").DisplayFormat = "US$ ###,###,##0.00";
    // The pattern is written with comma groups and a point, but the result uses dots for groups
    // and a comma for decimals. EditText ignores the pattern, so the user edits a plain number.
    EXPECT_EQ(ds.FieldByName("VALOR").DisplayText(), "US$ 1.234,50");
    EXPECT_EQ(ds.FieldByName("VALOR").EditText(), "1234,5");
    // One handler serves both texts: display is true when called from DisplayText and false from
    // EditText.
    ds.FieldByName("CODIGO").OnGetText = [](const Field& f, bool display) {
        return (display ? "[" : "<") + f.AsString() + (display ? "]" : ">");
    };
    EXPECT_EQ(ds.FieldByName("CODIGO").DisplayText(), "[A]");
    EXPECT_EQ(ds.FieldByName("CODIGO").EditText(), "<A>");
    // Handlers and formats survive a reload.
    ds.SetData(packet({"Q"}));
    EXPECT_EQ(ds.FieldByName("CODIGO").DisplayText(), "[Q]");
    EXPECT_EQ(ds.FieldByName("VALOR").DisplayText(), "US$ 1,00");
}

// SetText hands the raw text to OnSetText and writes nothing itself, so a handler that stores no
// value leaves the field unchanged. This one strips the mask: "1.2-3" is stored as "123".
TEST_F(DataSetTest, SetTextGoesThroughTheHandlerWhichWritesTheField) {
    Field& codigo = ds.FieldByName("CODIGO");
    Field& valor = ds.FieldByName("VALOR");
    ds.Edit();
    valor.SetText("1.234,5");  // no handler: the field's own text form
    EXPECT_EQ(valor.AsFloat(), 1234.5);
    std::string received;
    codigo.OnSetText = [&](Field& f, const std::string& text) {
        received = text;
        std::string raw;
        for (char c : text)
            if (c != '.' && c != '-') raw += c;
        f.SetAsString(raw);
    };
    codigo.SetText("1.2-3");
    EXPECT_EQ(received, "1.2-3");
    EXPECT_EQ(codigo.AsString(), "123");
    // A refusing handler leaves the field as it was; outside edit state the write is refused.
    codigo.OnSetText = [](Field&, const std::string&) { throw Error("Código inválido."); };
    EXPECT_THROW(codigo.SetText("x"), Error);
    EXPECT_EQ(codigo.AsString(), "123");
    ds.Cancel();
    // With the handler removed, the refusal below comes from the field's own write in browse
    // state.
    codigo.OnSetText = nullptr;
    EXPECT_THROW(codigo.SetText("Z"), DataError);
}

// Neither side owns the other, so destroying either one must end the registration on both. If an
// observer did not detach itself when destroyed, the load and Close below would call into freed
// memory.
TEST(DataSetLifetime, EitherSideMayGoFirst) {
    struct Watcher : DataSetObserver {
        int destroyed = 0, changed = 0;
        void dataSetDestroyed() override { ++destroyed; }
        void dataSetChanged() override { ++changed; }
    };
    // The observer goes first: the dataset notifies no dangling observer afterwards.
    ClientDataSet kept;
    kept.setFieldDefs(declared());
    {
        auto gone = std::make_unique<Watcher>();
        kept.addObserver(gone.get());
    }
    kept.SetData(packet({"A"}));
    kept.Close();
    // The dataset goes first: each observer hears it once and may leave others meanwhile.
    Watcher first, second;
    {
        ClientDataSet ds;
        ds.addObserver(&first);
        ds.addObserver(&second);
        ds.addObserver(&first);  // added once only
        // The first watcher now observes two datasets; the end of one must not cut its link to the
        // other.
        kept.addObserver(&first);
    }
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(second.destroyed, 1);
    // Still observing the other dataset.
    kept.SetData(packet({"B"}));
    // Only the load of "B" counts: "A" was loaded before this watcher was added, and the dataset
    // that ended was never loaded.
    EXPECT_EQ(first.changed, 1);
    EXPECT_EQ(second.changed, 0);
}

// Rows are 0-based here while RecNo starts at 1. Fields and their OnGetText handlers read the
// given row during the call, which lets a grid draw all its rows with the same Field objects. The
// row being edited shows its unposted values, the others their stored ones.
TEST_F(DataSetTest, WithRowReadsAnotherRowWithoutMoving) {
    std::string seen;
    ds.FieldByName("CODIGO").OnGetText = [](const Field& f, bool) { return f.AsString() + "!"; };
    for (int r = ds.rowCountShown() - 1; r >= 0; --r)
        ds.withRow(r, [&] { seen += ds.FieldByName("CODIGO").DisplayText(); });
    EXPECT_EQ(seen, "C!B!A!");
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Edit();
    ds.FieldByName("CODIGO").SetAsString("E");
    ds.withRow(0, [&] { EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "E"); });  // edit buffer
    ds.withRow(1, [&] { EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "B"); });
    EXPECT_EQ(ds.valueAt(0, 0), Value(std::string("E")));
}

// A row being inserted is a row to show, also when it is the only one; it is not counted
// as a record until posted.
TEST_F(DataSetTest, ARowBeingInsertedMakesTheDatasetNonEmpty) {
    ds.SetData(packet({}));
    ASSERT_TRUE(ds.IsEmpty());
    ds.Append();
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.Cancel();
    EXPECT_TRUE(ds.IsEmpty());
    ds.Close();
    EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, InsertEventsOrderAndRecordCount) {
    ds.Next();  // on B
    hookEvents();
    // Takes the place of the handler set by hookEvents, so it has to log its own name.
    ds.OnNewRecord = [this](ClientDataSet& d) {
        rec.log.push_back("OnNewRecord");
        d.FieldByName("CODIGO").SetAsString("N");
    };
    ds.Insert();
    // Insert puts the new row before the current one, hence index 1 with the cursor on B.
    // OnNewRecord runs once the row exists and observers know of it, so it can fill in defaults.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "state", "inserted 1+1", "scrolled",
                                                 "OnNewRecord", "AfterInsert", "AfterScroll"}));
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.rowCountShown(), 4);
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "N", "B", "C"}));
    rec.log.clear();
    ds.Post();
    // Controls write their text before BeforePost, so the handler sees the final values.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"updateData", "BeforePost", "state", "AfterPost"}));
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.Append();
    // The unposted row has a position, 5, although RecordCount is still 4.
    EXPECT_EQ(ds.RecNo(), 5);
    ds.Cancel();
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "N", "B", "C"}));
    // Cancelling an append returns to the row that was current before it.
    EXPECT_EQ(ds.RecNo(), 2);
    // A new row holding only its defaults is dropped when the cursor leaves it; a typed one stays.
    ds.Append();
    ds.Prior();
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.Append();
    ds.FieldByName("NOME").SetAsString("typed");
    ds.Prior();
    EXPECT_EQ(ds.RecordCount(), 5);
    // The last row's code is also N because OnNewRecord gave it that default.
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "N", "B", "C", "N"}));
}

TEST_F(DataSetTest, PostWritesPendingControlTextFirst) {
    hookEvents();
    std::string seenInBeforePost;
    // Replaces the recording handler; it reads the field to show that the pending text has already
    // arrived.
    ds.BeforePost = [&](ClientDataSet& d) { seenInBeforePost = d.FieldByName("NOME").AsString(); };
    ds.Edit();
    rec.pendingText = "typed";
    ds.Post();
    EXPECT_EQ(seenInBeforePost, "typed");
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "typed");
}

TEST_F(DataSetTest, ThrowingBeforePostKeepsStateAndValues) {
    ds.BeforePost = [](ClientDataSet&) { throw DataError("recusado"); };
    for (bool inserting : {false, true}) {
        SCOPED_TRACE(inserting);
        if (inserting) ds.Append();
        else ds.Edit();
        ds.FieldByName("NOME").SetAsString("novo");
        EXPECT_THROW(ds.Post(), DataError);
        EXPECT_EQ(ds.State(), inserting ? DataSetState::Insert : DataSetState::Edit);
        EXPECT_EQ(ds.FieldByName("NOME").AsString(), "novo");
        EXPECT_EQ(ds.ChangeCount(), 0);
        // Back to browse, so the second round starts from the same state as the first.
        ds.Cancel();
    }
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DataSetTest, ThrowingBeforeEditOrNewRecordChangesNothing) {
    ds.BeforeEdit = [](ClientDataSet&) { throw Abort(); };
    EXPECT_THROW(ds.Edit(), Abort);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    ds.OnNewRecord = [](ClientDataSet&) { throw DataError("x"); };
    // OnNewRecord runs after the row has been added, so a throw there makes Insert take the row
    // out again and put the cursor back on row 1.
    EXPECT_THROW(ds.Insert(), DataError);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.rowCountShown(), 3);
    EXPECT_EQ(ds.RecNo(), 1);
}

// The steps run in sequence on one dataset, so each expectation builds on those before it. "Next"
// after "set" posts row 1 and logs one change; "Prior" posts the appended row and lands on C,
// which "Delete" then removes, giving 3 records and 3 changes. Adding or moving a step shifts the
// numbers after it.
TEST_F(DataSetTest, StateTransitions) {
    struct Step {
        const char* op;
        DataSetState after;
        int recordCount;
        int changes;
    };
    const std::vector<Step> steps = {
        {"Edit", DataSetState::Edit, 3, 0},      {"Edit", DataSetState::Edit, 3, 0},
        {"set", DataSetState::Edit, 3, 0},       {"Next", DataSetState::Browse, 3, 1},  // posts
        {"Insert", DataSetState::Insert, 3, 1},  {"Next", DataSetState::Browse, 3, 1},  // unmodified: dropped
        {"Append", DataSetState::Insert, 3, 1},  {"set", DataSetState::Insert, 3, 1},
        {"Prior", DataSetState::Browse, 4, 2},  // posts the new row
        {"Edit", DataSetState::Edit, 4, 2},      {"Delete", DataSetState::Browse, 3, 3},
        {"Insert", DataSetState::Insert, 3, 3},  {"Delete", DataSetState::Browse, 3, 3},  // cancels
        {"Post", DataSetState::Browse, 3, 3},    {"Cancel", DataSetState::Browse, 3, 3},
        {"Close", DataSetState::Inactive, 0, 0},
    };
    for (const Step& s : steps) {
        const std::string op = s.op;
        if (op == "Edit") ds.Edit();
        else if (op == "set") ds.FieldByName("NOME").SetAsString("v" + std::to_string(ds.RecNo()));
        else if (op == "Next") ds.Next();
        else if (op == "Prior") ds.Prior();
        else if (op == "Insert") ds.Insert();
        else if (op == "Append") ds.Append();
        else if (op == "Delete") ds.Delete();
        else if (op == "Post") ds.Post();
        else if (op == "Cancel") ds.Cancel();
        else if (op == "Close") ds.Close();
        EXPECT_EQ(ds.State(), s.after) << op;
        EXPECT_EQ(ds.RecordCount(), s.recordCount) << op;
        EXPECT_EQ(ds.ChangeCount(), s.changes) << op;
    }
    // A closed dataset refuses Edit, unlike an open empty one, which starts an insert.
    EXPECT_THROW(ds.Edit(), DataError);
    EXPECT_EQ(ds.rowCountShown(), 0);
}

TEST_F(DataSetTest, EditOnEmptyDatasetAppends) {
    ds.SetData(packet({}));
    ds.Edit();
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    ds.FieldByName("CODIGO").SetAsString("P");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_THROW(ClientDataSet().Delete(), DataError);
    ClientDataSet empty;
    empty.setFieldDefs(declared());
    empty.SetData(packet({}));
    // Delete needs a current row, so an open but empty dataset refuses it just as a closed one
    // does.
    EXPECT_THROW(empty.Delete(), DataError);
}

// DisableControls calls are counted: after two of them, the first EnableControls still leaves the
// dataset silent. What happened meanwhile is not replayed but summed up in one "changed" and one
// "state".
TEST_F(DataSetTest, DisabledControlsHearOnceWhenEnabled) {
    ds.addObserver(&rec);
    ds.DisableControls();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        // Doubling 1, 2 and 3 changes each value, so all three rows enter the log.
        ds.FieldByName("VALOR").SetAsFloat(ds.FieldByName("VALOR").AsFloat() * 2);
        ds.Post();
    }
    ds.EnableControls();
    EXPECT_TRUE(rec.log.empty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed", "state"}));
    EXPECT_EQ(ds.ChangeCount(), 3);
}

TEST_F(DataSetTest, ScopedDisableControlsEnablesThemAlsoWhenTheWalkFails) {
    ds.addObserver(&rec);
    ds.BeforePost = [](ClientDataSet& d) {
        if (d.RecNo() == 2) throw Error("recusado");
    };
    EXPECT_THROW(
        {
            const ScopedDisableControls quiet(ds);
            for (ds.First(); !ds.Eof(); ds.Next()) {
                ds.Edit();
                ds.FieldByName("VALOR").SetAsFloat(0);
                ds.Post();
            }
        },
        Error);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(ds.State(), DataSetState::Edit);  // the refused row stays for the user
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed", "state"}));
}

// Observers are asked in the order they were added until one returns true. An asked value of -1
// means the observer was not reached; 3 is the position of DATA.
TEST_F(DataSetTest, FocusRequestGoesToTheFirstTakingObserver) {
    struct Taker : DataSetObserver {
        int asked = -1;
        bool take;
        explicit Taker(bool t) : take(t) {}
        bool focusField(int i) override {
            asked = i;
            return take;
        }
    } decline(false), accept(true), never(true);
    ds.addObserver(&decline);
    ds.addObserver(&accept);
    ds.addObserver(&never);
    ds.FieldByName("DATA").FocusControl();
    EXPECT_EQ(decline.asked, 3);
    EXPECT_EQ(accept.asked, 3);
    EXPECT_EQ(never.asked, -1);
}

TEST_F(DataSetTest, ObserverRemovedWhileNotifiedIsNotCalledAgain) {
    struct Remover : DataSetObserver {
        ClientDataSet* ds;
        DataSetObserver* victim;
        // Changes the observer list while the dataset is still going through it.
        void stateChanged() override { ds->removeObserver(victim); }
    };
    auto victim = std::make_unique<Recorder>();
    Remover remover;
    remover.ds = &ds;
    remover.victim = victim.get();
    ds.addObserver(&remover);
    ds.addObserver(victim.get());
    ds.Edit();  // the remover takes the victim out before its turn
    EXPECT_TRUE(victim->log.empty());
}

TEST_F(DataSetTest, DeleteEvents) {
    // Done before the events are hooked, so this move is not in the log.
    ds.Last();
    hookEvents();
    ds.Delete();
    // Index 2 is C. Being the last row, it has no successor, and the cursor falls back to B.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "removed 2+1", "scrolled",
                                                 "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "B");
}

// ---- change log ----

TEST_F(DataSetTest, InsertedThenModifiedIsOneInsert) {
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("N");
    ds.Post();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("depois");
    ds.Post();
    const Delta d = deltaOf(ds);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].kind, ChangeKind::Insert);
    EXPECT_TRUE(d.rows[0].before.empty());
    EXPECT_EQ(d.rows[0].after[0], Value(std::string("N")));
    // "depois" was cut to the field's five characters before it reached the log.
    EXPECT_EQ(d.rows[0].after[1], Value(std::string("depoi")));
}

TEST_F(DataSetTest, InsertedThenDeletedIsNothing) {
    ds.Insert();
    ds.FieldByName("CODIGO").SetAsString("N");
    ds.Post();
    ds.Delete();
    // The server has not heard of this row, so there is neither an insert nor a delete to send.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(deltaOf(ds).rows.empty());
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DataSetTest, ModifiedRowKeepsLoadedValuesAcrossEdits) {
    for (const char* v : {"um", "dois", "tres"}) {
        ds.Edit();
        ds.FieldByName("NOME").SetAsString(v);
        ds.Post();
    }
    Delta d = deltaOf(ds);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].kind, ChangeKind::Modify);
    // "before" stays at the loaded value, not the previous edit's "dois", because that is what the
    // server still holds.
    EXPECT_EQ(d.rows[0].before[1], Value(std::string("nA")));
    EXPECT_EQ(d.rows[0].after[1], Value(std::string("tres")));
    // "after" carries the whole row, unchanged columns included.
    EXPECT_EQ(d.rows[0].after[2], Value(1.0));
    // After a merge the merged values are the new originals.
    ds.MergeChangeLog();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("quatro");
    ds.Post();
    d = deltaOf(ds);
    EXPECT_EQ(d.rows[0].before[1], Value(std::string("tres")));
    // Editing back to the original leaves nothing to send.
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("tres");
    ds.Post();
    EXPECT_EQ(ds.ChangeCount(), 0);
}

// The earlier edit folds into the delete, whose "before" has the loaded "nB" instead of "mudou", a
// value the server has not seen.
TEST_F(DataSetTest, DeletedLoadedRowKeepsOriginalValues) {
    ds.Next();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("mudou");
    ds.Post();
    ds.Delete();
    const Delta d = deltaOf(ds);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].kind, ChangeKind::Delete);
    EXPECT_EQ(d.rows[0].before[0], Value(std::string("B")));
    EXPECT_EQ(d.rows[0].before[1], Value(std::string("nB")));
    EXPECT_TRUE(d.rows[0].after.empty());
}

// Entries follow the order in which rows were changed, not row position or kind. Applied in
// another order, two rows could hold the code C or A at once.
TEST_F(DataSetTest, DeltaKeepsTheOrderOfChanges) {
    ds.Last();
    ds.Delete();  // C
    ds.First();
    ds.Edit();
    ds.FieldByName("CODIGO").SetAsString("C");  // A takes the freed code
    ds.Post();
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("A");
    ds.Post();
    const Delta d = deltaOf(ds);
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[0].kind, ChangeKind::Delete);
    EXPECT_EQ(d.rows[1].kind, ChangeKind::Modify);
    EXPECT_EQ(d.rows[2].kind, ChangeKind::Insert);
    EXPECT_EQ(d.fields.size(), 4u);
}

// The merge makes X the baseline, so cancelling brings back X and not the loaded A. A delete, an
// insert and an unposted edit are undone together.
TEST_F(DataSetTest, CancelUpdatesRestoresLastLoadOrMerge) {
    ds.Edit();
    ds.FieldByName("CODIGO").SetAsString("X");
    ds.Post();
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"X", "B", "C"}));
    ds.Next();
    ds.Delete();
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("N");
    ds.Post();
    ds.First();
    ds.Edit();
    ds.FieldByName("CODIGO").SetAsString("Y");  // still pending
    ds.CancelUpdates();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"X", "B", "C"}));
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetTest, MergeKeepsRowsAndPositionAndDataCarriesPendingChanges) {
    ds.Next();
    ds.Edit();
    ds.FieldByName("VALOR").SetAsFloat(9.5);
    ds.Post();
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("D");
    ds.Post();
    // Moves from the new row D to row 3, the position the merge has to keep.
    ds.Prior();
    const Packet before = Packet::decode(ds.Data());
    ASSERT_EQ(before.rowCount(), 4u);
    // The column comes first, then the row, both 0-based: VALOR of row B.
    EXPECT_EQ(before.number(2, 1), 9.5);
    EXPECT_EQ(before.text(0, 3), "D");
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(codes(ds), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The merge only empties the log; the encoded rows stay identical.
    EXPECT_EQ(ds.Data(), before.encode());
    // A row being inserted and not posted is not content.
    ds.Append();
    EXPECT_EQ(Packet::decode(ds.Data()).rowCount(), 4u);
}

// The callback gets the encoded delta and is not called when the log is empty. The merge follows
// only after it returns, so a throw reaches the caller with the changes still there to send again.
TEST_F(DataSetTest, ApplyUpdatesSendsThenMerges) {
    std::string sent;
    ds.ApplyUpdates([&](const std::string& d) { sent = d; });
    EXPECT_TRUE(sent.empty());  // nothing to send
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("z");
    ds.ApplyUpdates([&](const std::string& d) { sent = d; });  // posts the pending edit
    EXPECT_EQ(Delta::decode(sent).rows.size(), 1u);
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("w");
    ds.Post();
    EXPECT_THROW(ds.ApplyUpdates([](const std::string&) { throw Error("servidor"); }), Error);
    EXPECT_EQ(ds.ChangeCount(), 1);  // a failed send keeps the log
}

// The items' sequence is numbered in BeforePost from the row count, which leaves out the
// row being inserted: the first item gets "1", a third one "3".
TEST(ItemSequence, BeforePostOfAnInsertCountsOnlyPostedRows) {
    ClientDataSet items("cdsItens");
    items.setFieldDefs(invoice::itemFields());
    items.SetData(Packet(invoice::itemFields()).encode());
    items.BeforePost = [](ClientDataSet& d) {
        Field& seq = d.FieldByName("NRSEQITINVOI");
        // Numbers the item only when the field is empty, so posting it again keeps its number. For
        // the first item RecordCount is 0, which gives "1".
        if (seq.AsString().empty()) seq.SetAsString(std::to_string(d.RecordCount() + 1));
    };
    std::vector<std::string> seqs;
    for (int i = 0; i < 3; ++i) {
        items.Append();
        items.FieldByName("CDPRODUTO").SetAsString(std::string("P").append(std::to_string(i)));
        items.Post();
        seqs.push_back(items.FieldByName("NRSEQITINVOI").AsString());
    }
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(items.ChangeCount(), 3);
}
