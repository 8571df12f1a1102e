// Random edit sequences checked against a plain model of rows: content, Data, the delta
// (applied to the last loaded rows it must give the current rows), merge and cancel.
#include "platform/data/client_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace platform;

namespace {
using Row = std::vector<Value>;

FieldDefs fields() {
    FieldDefs f(3);
    f[0] = {"TEXTO", FieldType::Text, 6, "", false, false, ""};
    f[1] = {"VALOR", FieldType::Float, 0, "", false, false, ""};
    f[2] = {"DATA", FieldType::Date, 0, "", false, false, ""};
    return f;
}

// Encodes the row as the only insert of a delta, which turns nulls, texts, numbers and dates into
// one string that can be sorted and searched.
std::string key(const Row& r) { return Delta{fields(), {{ChangeKind::Insert, {}, r}}}.encode(); }

// Sorting takes row order out of the comparison, while duplicates stay, so a row held twice must
// be found twice.
std::vector<std::string> keys(const std::vector<Row>& rows) {
    std::vector<std::string> k;
    k.reserve(rows.size());
    for (const Row& r : rows) k.push_back(key(r));
    std::sort(k.begin(), k.end());
    return k;
}

std::vector<Row> rowsOf(const Packet& p) {
    std::vector<Row> rows(p.rowCount());
    for (std::size_t r = 0; r < p.rowCount(); ++r)
        for (std::size_t c = 0; c < p.fields().size(); ++c) rows[r].push_back(p.value(c, r));
    return rows;
}

// The expected state. rows follows the edits as they are made; base holds the rows that the delta
// starts from and that CancelUpdates returns to, and after loading it moves only on a merge. The
// fixed seed keeps a failing step repeatable.
struct Model {
    std::mt19937 rng{12345};
    std::vector<Row> base, rows;
    int counter = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Value randomValue(int col) {
        if (pick(5) == 0) return std::monostate{};
        // The counter keeps texts apart and makes them outgrow the field: "ação99" has 6
        // characters, "ação100" has 7 and is cut to "ação10", so longer ones can coincide.
        if (col == 0) return std::string(pick(2) ? "ação" : "v") + std::to_string(counter++);
        if (col == 1) return double(pick(100000)) / 100;
        return Date{pick(30000)};
    }
    Row randomRow() { return {randomValue(0), randomValue(1), randomValue(2)}; }
};

void fill(ClientDataSet& ds, const Row& r) {
    for (int c = 0; c < 3; ++c) ds.field(c).setValue(r[std::size_t(c)]);
}

// Gives the model the 6-character limit of TEXTO, counted in characters and not bytes. A null
// first value is left alone.
Row cut(Row r) {
    if (auto s = std::get_if<std::string>(&r[0])) *s = std::string(utf8Left(*s, 6));
    return r;
}
}  // namespace

TEST(DataSetModel, RandomEditsKeepContentDeltaAndLogConsistent) {
    Model m;
    PacketBuilder b(fields());
    for (int i = 0; i < 40; ++i) {
        b.addRow();
        Row r = cut(m.randomRow());
        for (std::size_t c = 0; c < 3; ++c) b.setValue(c, r[c]);
        m.base.push_back(r);
    }
    m.rows = m.base;
    ClientDataSet ds("modelo");
    ds.setFieldDefs(fields());
    ds.SetData(std::move(b).encode());

    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // Out of 20: 0 to 7 edit, 8 to 11 insert, 12 to 14 delete, 15 merges, 16 cancels all
        // updates, 17 to 19 change nothing. With no rows, an edit number falls into the insert
        // branch and a delete number does nothing.
        const int op = m.pick(20);
        const int n = int(m.rows.size());
        if (op < 8 && n > 0) {  // edit one or more fields of a row
            const int r = m.pick(n);
            ds.setRecNo(r + 1);
            ds.Edit();
            for (int c = 0; c < 3; ++c)
                if (m.pick(2)) {
                    const Value v = m.randomValue(c);
                    ds.field(c).setValue(v);
                    m.rows[std::size_t(r)][std::size_t(c)] = v;
                }
            m.rows[std::size_t(r)] = cut(m.rows[std::size_t(r)]);
            if (m.pick(6) == 0) {
                ds.Cancel();
                // The model has already overwritten this row and kept no copy, so it takes the row
                // back from Data(). base would not do, since the row may carry earlier posted
                // edits.
                m.rows[std::size_t(r)] = rowsOf(Packet::decode(ds.Data()))[std::size_t(r)];
            } else {
                ds.Post();
            }
        } else if (op < 12) {  // insert before the current row or append
            const bool append = m.pick(2) || n == 0;
            if (n > 0) ds.setRecNo(m.pick(n) + 1);
            // Worked out before the new row is opened, while RecNo still names the old one. RecNo
            // counts from 1: with the cursor on record 3, the new row goes to index 2, ahead of
            // it.
            const int at = append ? n : ds.RecNo() - 1;
            append ? ds.Append() : ds.Insert();
            const Row r = m.randomRow();
            fill(ds, r);
            ds.Post();
            m.rows.insert(m.rows.begin() + at, cut(r));
        } else if (op < 15 && n > 0) {
            const int r = m.pick(n);
            ds.setRecNo(r + 1);
            ds.Delete();
            m.rows.erase(m.rows.begin() + r);
        } else if (op == 15) {
            ds.MergeChangeLog();
            m.base = m.rows;
            ASSERT_EQ(ds.ChangeCount(), 0);
        } else if (op == 16) {
            ds.CancelUpdates();
            m.rows = m.base;
            ASSERT_EQ(ds.ChangeCount(), 0);
        }
        // Content shown and handed out.
        ASSERT_EQ(ds.RecordCount(), int(m.rows.size()));
        for (int r = 0; r < int(m.rows.size()); ++r)
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(ds.valueAt(r, c), m.rows[std::size_t(r)][std::size_t(c)]) << r << "," << c;
            }
        // Field reads, at the cursor and through withRow, see the same rows.
        auto text = [](const Value& v) { return isNull(v) ? std::string() : std::get<std::string>(v); };
        if (ds.RecNo() > 0) {
            ASSERT_EQ(ds.field(0).AsString(), text(m.rows[std::size_t(ds.RecNo() - 1)][0]));
            const int other = m.pick(int(m.rows.size()));
            ds.withRow(other, [&] { ASSERT_EQ(ds.field(0).AsString(), text(m.rows[std::size_t(other)][0])); });
        }
        if (step % 10 == 0) {
            ASSERT_EQ(rowsOf(Packet::decode(ds.Data())), m.rows);
            // The delta turns the last loaded rows into the current ones.
            const Delta d = Delta::decode(ds.Delta());
            ASSERT_EQ(int(d.rows.size()), ds.ChangeCount());
            // Replays the delta on the base rows: an update takes out its before and adds its
            // after, a delete only takes out, an insert only adds. From A and B, an update of A to
            // C and a delete of B leave C.
            std::vector<std::string> result = keys(m.base);
            for (const DeltaRow& row : d.rows) {
                if (row.kind != ChangeKind::Insert) {
                    auto it = std::find(result.begin(), result.end(), key(row.before));
                    ASSERT_NE(it, result.end()) << "original values not among the loaded rows";
                    // Removes one copy only, so equal rows stay counted.
                    result.erase(it);
                }
                if (row.kind != ChangeKind::Delete) result.push_back(key(row.after));
            }
            std::sort(result.begin(), result.end());
            ASSERT_EQ(result, keys(m.rows));
        }
    }
}
