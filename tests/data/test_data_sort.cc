// Client dataset sort index: order by each field kind, stability, nulls, the current row,
// editing while sorted, and Data/Delta unaffected. Plus the pt-BR text ordering and matching.
#include "platform/data/client_dataset.h"
#include "platform/data/collation.h"
#include "platform/data/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace platform;

namespace {

FieldDefs fields() {
    FieldDefs f(5);
    f[0] = {"ID", FieldType::Integer, 0, "", false, false, ""};
    f[1] = {"NOME", FieldType::Text, 20, "", false, false, ""};
    f[2] = {"VALOR", FieldType::Float, 0, "", false, false, ""};
    f[3] = {"QTD", FieldType::Integer, 0, "", false, false, ""};
    f[4] = {"DATA", FieldType::Date, 0, "", false, false, ""};
    return f;
}

struct Row {
    const char* nome;  // null = null
    std::optional<double> valor;
    std::optional<std::int64_t> qtd;
    std::optional<Date> data;
};

std::string packet() {
    const Row rows[] = {
        {"Bruno", 10, 3, makeDate(2024, 5, 1)},     {"álvaro", {}, 1, {}},
        {"Alvaro", 2.5, 3, makeDate(2023, 1, 1)},   {nullptr, 10, {}, makeDate(2024, 5, 1)},
        {"Ana", -1, 2, makeDate(2020, 12, 31)},     {"Álvaro", 10, 3, makeDate(2023, 1, 1)},
        {"Carlos", 100, 10, makeDate(2000, 2, 29)}, {"Çarla", 0, -5, {}},
        {"Zé", 2.5, 20, makeDate(2030, 1, 1)},
    };
    PacketBuilder b(fields());
    std::int64_t id = 0;
    for (const Row& r : rows) {
        b.addRow();
        b.setInteger(0, id++);
        if (r.nome) b.setText(1, r.nome);
        if (r.valor) b.setFloat(2, *r.valor);
        if (r.qtd) b.setInteger(3, *r.qtd);
        if (r.data) b.setDate(4, *r.data);
    }
    return std::move(b).encode();
}

// Row ids in the order shown.
std::vector<std::int64_t> ids(const ClientDataSet& ds) {
    std::vector<std::int64_t> out;
    for (int r = 0; r < ds.rowCountShown(); ++r) {
        const Value v = ds.valueAt(r, 0);
        out.push_back(isNull(v) ? -1 : std::get<std::int64_t>(v));
    }
    return out;
}

void goToId(ClientDataSet& ds, std::int64_t id) {
    const auto shown = ids(ds);
    const auto it = std::find(shown.begin(), shown.end(), id);
    ASSERT_NE(it, shown.end()) << id;
    ds.setRecNo(int(it - shown.begin()) + 1);
}

std::int64_t currentId(ClientDataSet& ds) { return ds.FieldByName("ID").AsInteger(); }

struct Loaded {
    ClientDataSet ds{"cds"};
    Loaded() { ds.SetData(packet()); }
};

}  // namespace

TEST(DataSetSort, EachFieldKindInBothDirections) {
    struct Case {
        const char* field;
        bool descending;
        std::vector<std::int64_t> expected;
    } cases[] = {
        // Accents and case next to their plain letter; null first; "Çarla" before "Carlos".
        {"NOME", false, {3, 2, 1, 5, 4, 0, 7, 6, 8}},
        {"NOME", true, {8, 6, 7, 0, 4, 5, 1, 2, 3}},
        // Numbers as numbers; equal values keep the loaded order in both directions.
        {"VALOR", false, {1, 4, 7, 2, 8, 0, 3, 5, 6}},
        {"VALOR", true, {6, 0, 3, 5, 2, 8, 7, 4, 1}},
        {"QTD", false, {3, 7, 1, 4, 0, 2, 5, 6, 8}},
        // Dates as dates, not as their dd/MM/yyyy texts.
        {"DATA", false, {1, 7, 6, 4, 2, 5, 0, 3, 8}},
        {"DATA", true, {8, 0, 3, 2, 5, 4, 6, 1, 7}},
        {"", false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        Loaded l;
        l.ds.setIndex(c.field, c.descending);
        EXPECT_EQ(ids(l.ds), c.expected) << c.field << (c.descending ? " desc" : "");
        EXPECT_EQ(l.ds.indexFieldName(), c.field);
        // The cursor walks the sorted order too.
        std::vector<std::int64_t> walked;
        for (l.ds.First(); !l.ds.Eof(); l.ds.Next()) walked.push_back(currentId(l.ds));
        EXPECT_EQ(walked, c.expected) << c.field;
    }
}

TEST(DataSetSort, KeepsCurrentRowAndGoesBackToLoadedOrder) {
    Loaded l;
    goToId(l.ds, 5);
    l.ds.setIndex("NOME");
    EXPECT_EQ(currentId(l.ds), 5);
    EXPECT_EQ(l.ds.RecNo(), 4);
    // Field reads while browsing follow the sorted row.
    EXPECT_EQ(l.ds.FieldByName("NOME").AsStringView(), "Álvaro");
    l.ds.setIndex("");
    EXPECT_EQ(currentId(l.ds), 5);
    EXPECT_EQ(l.ds.RecNo(), 6);
    EXPECT_THROW(l.ds.setIndex("NADA"), DataError);
    EXPECT_EQ(l.ds.indexFieldName(), "");
}

TEST(DataSetSort, PostsPendingRowAndKeepsIndexAcrossLoads) {
    Loaded l;
    goToId(l.ds, 0);
    l.ds.Edit();
    l.ds.FieldByName("NOME").SetAsString("Aaron");
    l.ds.setIndex("NOME");
    EXPECT_EQ(l.ds.State(), DataSetState::Browse);
    EXPECT_EQ(ids(l.ds)[1], 0);  // posted, then sorted with its new name
    EXPECT_EQ(currentId(l.ds), 0);
    l.ds.SetData(packet());
    EXPECT_EQ(ids(l.ds), (std::vector<std::int64_t>{3, 2, 1, 5, 4, 0, 7, 6, 8}));
    EXPECT_EQ(l.ds.RecNo(), 1);
}

// The same edits made in a sorted and an unsorted dataset send and store the same thing.
TEST(DataSetSort, DataAndDeltaDoNotDependOnTheIndex) {
    Loaded plain, sorted;
    sorted.ds.setIndex("NOME", true);
    const std::string loaded = plain.ds.Data();
    EXPECT_EQ(sorted.ds.Data(), loaded);
    for (ClientDataSet* ds : {&plain.ds, &sorted.ds}) {
        goToId(*ds, 2);
        ds->Edit();
        ds->FieldByName("VALOR").SetAsFloat(7);
        ds->Post();
        goToId(*ds, 4);
        ds->Delete();
        ds->Append();
        ds->FieldByName("ID").SetAsInteger(99);
        ds->Post();
        goToId(*ds, 6);
        ds->Insert();
        ds->FieldByName("ID").SetAsInteger(98);
        ds->FieldByName("NOME").SetAsString("Abel");
        ds->Post();
    }
    EXPECT_EQ(sorted.ds.Delta(), plain.ds.Delta());
    EXPECT_EQ(sorted.ds.Data(), plain.ds.Data());
    // Rows changed while sorted stay where they were put until the next sort.
    EXPECT_EQ(ids(sorted.ds), (std::vector<std::int64_t>{8, 98, 6, 7, 0, 5, 1, 2, 3, 99}));
    EXPECT_EQ(currentId(sorted.ds), 98);

    plain.ds.MergeChangeLog();
    sorted.ds.MergeChangeLog();
    EXPECT_EQ(sorted.ds.Data(), plain.ds.Data());
    EXPECT_EQ(sorted.ds.indexFieldName(), "NOME");
    EXPECT_EQ(currentId(sorted.ds), 98);  // merged, sorted again, still current
    EXPECT_EQ(ids(sorted.ds), (std::vector<std::int64_t>{8, 6, 7, 0, 5, 1, 2, 98, 3, 99}));
}

TEST(DataSetSort, CancelUpdatesAndDeleteWhileSorted) {
    Loaded l;
    l.ds.setIndex("VALOR");
    goToId(l.ds, 5);
    l.ds.Delete();  // the next row by value becomes current
    EXPECT_EQ(currentId(l.ds), 6);
    l.ds.Append();
    l.ds.Cancel();
    EXPECT_EQ(l.ds.Data(), [] {
        Loaded other;
        goToId(other.ds, 5);
        other.ds.Delete();
        return other.ds.Data();
    }());
    l.ds.CancelUpdates();
    EXPECT_EQ(ids(l.ds), (std::vector<std::int64_t>{1, 4, 7, 2, 8, 0, 3, 5, 6}));
    EXPECT_EQ(currentId(l.ds), 6);
}

TEST(Collation, PtBrOrder) {
    // Each text sorts before the next.
    const std::vector<std::string> ordered = {"",       "a",      "A",      "à",       "á",    "Á",   "ab",
                                              "Alvaro", "álvaro", "Álvaro", "Alvaros", "b",    "ção", "Cao",
                                              "cão",    "casa",   "é",      "z",       "Ωmega"};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        if (ordered[i + 1] == "Cao") continue;  // "ção" and "Cao": checked below
        EXPECT_LT(collationKey(ordered[i]), collationKey(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
    }
    EXPECT_LT(collationKey("Cao"), collationKey("ção"));
    EXPECT_LT(collationKey("ção"), collationKey("casa"));
}

TEST(Collation, StartsWithIgnoringAccentsAndCase) {
    struct Case {
        const char* text;
        const char* prefix;
        bool expected;
    } cases[] = {
        {"Álvaro Souza", "alv", true},
        {"Alvaro", "ÁLV", true},
        {"Conceição", "conceicao", true},
        {"Conceição", "CONCEIÇÃO", true},
        {"Ana", "anab", false},
        {"Bruno", "r", false},
        {"", "", true},
        {"x", "", true},
        {"Øresund", "o", true},
        {"\xff\xfe bytes", "\xff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startsWithFolded(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
}

// Past one sort block, with edited rows among loaded ones: the same order as a plain
// stable sort by the collation key (nulls first), in both directions; progress rises to
// its total; the rows shown stay in the previous order until the sort is done.
TEST(DataSetSort, LongSortMatchesAStableSortAndShowsThePreviousOrderUntilDone) {
    const char* const names[] = {"Álvaro", "alvaro", "Bruno", "Çarla", "carlos", "Zé", "ze", nullptr, "Ana", "ÁNA"};
    constexpr int kRows = 20000;
    PacketBuilder b(fields());
    for (int i = 0; i < kRows; ++i) {
        b.addRow();
        b.setInteger(0, i);
        if (const char* n = names[(i * 7919) % 10]) b.setText(1, n);
    }
    ClientDataSet ds("cds");
    ds.SetData(std::move(b).encode());
    for (int id : {5, 17, 19999}) {  // changed values sort by the new value
        ds.setRecNo(id + 1);
        ds.Edit();
        ds.FieldByName("NOME").SetAsString(id == 17 ? "" : "Aaa");
        if (id == 5) ds.FieldByName("NOME").Clear();
        ds.Post();
    }
    std::vector<std::pair<std::optional<std::string>, std::int64_t>> keyed;
    for (int r = 0; r < kRows; ++r) {
        const Value v = ds.valueAt(r, 1);
        keyed.emplace_back(isNull(v) ? std::nullopt : std::optional(collationKey(std::get<std::string>(v))), r);
    }
    for (const bool descending : {false, true}) {
        auto expected = keyed;
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return descending ? b.first < a.first : a.first < b.first;  // nullopt sorts first
        });
        ds.setIndex("");
        const std::vector<std::int64_t> before = ids(ds);
        std::size_t last = 0, total = 0, calls = 0;
        ds.setIndex("NOME", descending, [&](std::size_t done, std::size_t all) {
            EXPECT_GE(done, last);
            last = done;
            total = all;
            ++calls;
            if (calls % 3 == 0) {
                EXPECT_EQ(ids(ds), before) << "rows shown changed during the sort";
            }
            return true;
        });
        EXPECT_GT(calls, 4u);
        EXPECT_EQ(last, total);
        std::vector<std::int64_t> wanted;
        wanted.reserve(expected.size());
        for (const auto& e : expected) wanted.push_back(e.second);
        EXPECT_EQ(ids(ds), wanted) << (descending ? "descending" : "ascending");
    }
}
