// The journal a screen keeps of its unsent changes, at the data layer: the record file
// (framing, checksums, torn tails, locks) and the dataset side (every change of the log
// told as it happens, and a log put back over loaded rows).
#include "platform/data/client_dataset.h"
#include "platform/data/record_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/journal-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(RecordJournal, KnownCrc32) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

TEST(RecordJournal, RecordsReadBackInOrderAndTruncateDropsTheLast) {
    TempFolder dir;
    const std::string path = dir.file("a.jnl");
    {
        RecordJournal j = RecordJournal::create(path);
        j.append("um");
        j.beginBatch();
        j.append(std::string(100000, 'x'));
        j.append("");
        j.endBatch();
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::optional<RecordJournal> j = RecordJournal::openUnheld(path);
    ASSERT_TRUE(j);
    RecordJournal::Contents c = j->read();
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_FALSE(c.damaged);
    EXPECT_EQ(c.records[0], "um");
    EXPECT_EQ(c.records[1].size(), 100000u);
    j->truncate(1);
    j->append("dois");
    c = j->read();
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_EQ(c.records[1], "dois");
    EXPECT_THROW(RecordJournal::create(path), Error);  // never over an existing journal
}

// A power cut can leave any prefix of the file: what is read is every whole record before
// the cut, and the cut is told.
TEST(RecordJournal, CutAtEveryByteKeepsTheWholeRecordsBeforeIt) {
    TempFolder dir;
    const std::string path = dir.file("a.jnl");
    const std::vector<std::string> records{"primeiro", "segundo registro", "3"};
    {
        RecordJournal j = RecordJournal::create(path);
        for (const auto& r : records) j.append(r);
    }
    const std::string whole = bytesOf(path);
    std::vector<std::size_t> ends;
    for (std::size_t at = 0, i = 0; i < records.size(); ++i) ends.push_back(at += 8 + records[i].size());
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(path, whole.substr(0, cut));
        std::optional<RecordJournal> j = RecordJournal::openUnheld(path);
        ASSERT_TRUE(j);
        const RecordJournal::Contents c = j->read();
        std::size_t whole_records = 0;
        while (whole_records < ends.size() && ends[whole_records] <= cut) ++whole_records;
        ASSERT_EQ(c.records.size(), whole_records);
        for (std::size_t i = 0; i < whole_records; ++i) EXPECT_EQ(c.records[i], records[i]);
        EXPECT_EQ(c.damaged, cut != 0 && (whole_records == 0 || ends[whole_records - 1] != cut));
    }
}

TEST(RecordJournal, AFlippedByteEndsTheReadingThere) {
    TempFolder dir;
    const std::string path = dir.file("a.jnl");
    {
        RecordJournal j = RecordJournal::create(path);
        j.append("aaaa");
        j.append("bbbb");
        j.append("cccc");
    }
    std::string bytes = bytesOf(path);
    bytes[12 + 8 + 1] ^= 0x20;  // inside the second record
    writeBytes(path, bytes);
    std::optional<RecordJournal> j = RecordJournal::openUnheld(path);
    const RecordJournal::Contents c = j->read();
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_TRUE(c.damaged);
}

// The lock tells a journal in use from one its process left: held while the writer lives,
// gone with it however it ends.
TEST(RecordJournal, HeldWhileItsProcessLivesAndFreeOnceItIsKilled) {
    TempFolder dir;
    const std::string path = dir.file("a.jnl");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        RecordJournal j = RecordJournal::create(path);
        j.append("vivo");
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(RecordJournal::openUnheld(path));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::optional<RecordJournal> j = RecordJournal::openUnheld(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->read().records, std::vector<std::string>{"vivo"});
    ::close(ready[0]);
    ::close(ready[1]);
}

// ---- the dataset side -------------------------------------------------------------------

FieldDefs fields() {
    FieldDefs f(3);
    f[0] = {"CODIGO", FieldType::Text, 4, "", false, false, ""};
    f[1] = {"NOME", FieldType::Text, 10, "", false, false, ""};
    f[2] = {"VALOR", FieldType::Float, 0, "", false, false, ""};
    return f;
}

std::string rows(std::initializer_list<std::tuple<const char*, const char*, double>> values) {
    PacketBuilder b(fields());
    for (const auto& [code, name, value] : values) {
        b.addRow();
        b.setText(0, code);
        b.setText(1, name);
        b.setFloat(2, value);
    }
    return std::move(b).encode();
}

// What OnLogChange told, folded as a journal folds it: the log's entries by row.
struct Follower {
    std::map<std::uint32_t, DeltaRow> entries;
    std::vector<std::uint32_t> order;
    int cleared = 0;
    void follow(ClientDataSet& ds) {
        ds.OnLogChange = [this](ClientDataSet&, const LogChange& c) {
            switch (c.what) {
            case LogChange::What::Row:
                if (!entries.count(c.row)) order.push_back(c.row);
                entries[c.row] = c.change;
                break;
            case LogChange::What::Dropped:
                entries.erase(c.row);
                order.erase(std::find(order.begin(), order.end(), c.row));
                break;
            case LogChange::What::Cleared:
                entries.clear();
                order.clear();
                ++cleared;
                break;
            }
        };
    }
    std::vector<DeltaRow> folded() const {
        std::vector<DeltaRow> out;
        for (std::uint32_t id : order) out.push_back(entries.at(id));
        return out;
    }
};

void expectSameRows(const std::vector<DeltaRow>& a, const std::vector<DeltaRow>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].before, b[i].before);
        EXPECT_EQ(a[i].after, b[i].after);
    }
}

void setName(ClientDataSet& ds, int recNo, const char* name) {
    ds.setRecNo(recNo);
    ds.Edit();
    ds.FieldByName("NOME").SetAsString(name);
    ds.Post();
}

// Following the log change by change gives exactly the delta the dataset would send.
TEST(DataSetLogChanges, FollowedChangesFoldToTheDelta) {
    ClientDataSet ds("ds");
    ds.SetData(rows({{"1", "um", 1}, {"2", "dois", 2}, {"3", "tres", 3}}));
    Follower f;
    f.follow(ds);
    setName(ds, 2, "DOIS");
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("4");
    ds.Post();
    ds.setRecNo(1);
    ds.Delete();
    setName(ds, 1, "Dois");  // the modified row again
    setName(ds, 2, "TRES");
    setName(ds, 2, "tres");  // back to its original: out of the log
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("5");
    ds.Post();
    ds.Delete();  // an insert deleted: nothing left of it
    expectSameRows(f.folded(), Delta::decode(ds.Delta()).rows);
    EXPECT_EQ(ds.ChangeCount(), 3);

    ds.MergeChangeLog();
    EXPECT_TRUE(f.folded().empty());
    setName(ds, 1, "x");
    ds.CancelUpdates();
    EXPECT_TRUE(f.folded().empty());
    ds.SetData(rows({{"9", "nove", 9}}));  // a load with nothing logged tells nothing
    EXPECT_EQ(f.cleared, 2);
}

// A log put back over rows loaded again: the same delta as when it was made, originals
// included, even where the stored row has changed since.
TEST(DataSetLogChanges, RestoredLogSendsTheOriginalsTheUserSaw) {
    ClientDataSet typed("typed");
    typed.SetData(rows({{"1", "um", 1}, {"2", "dois", 2}, {"3", "tres", 3}}));
    setName(typed, 1, "UM");
    typed.setRecNo(3);
    typed.Delete();
    typed.Append();
    typed.FieldByName("CODIGO").SetAsString("4");
    typed.FieldByName("VALOR").SetAsFloat(4.5);
    typed.Post();
    const std::vector<DeltaRow> kept = Delta::decode(typed.Delta()).rows;

    // Meanwhile: row 1 changed by someone else, row 3 gone, a row 5 added.
    ClientDataSet again("again");
    again.SetData(rows({{"1", "outro", 1}, {"2", "dois", 2}, {"5", "cinco", 5}}));
    Follower f;
    f.follow(again);
    again.restoreChanges(kept, {"CODIGO"});
    EXPECT_TRUE(f.folded().empty());  // putting back tells nothing: the journal is rewritten whole
    expectSameRows(Delta::decode(again.Delta()).rows, kept);
    std::vector<std::string> shown;
    for (int r = 0; r < again.rowCountShown(); ++r) {
        const Value v = again.valueAt(r, 1);
        shown.push_back(isNull(v) ? "" : std::get<std::string>(v));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"UM", "dois", "cinco", ""}));

    std::vector<DeltaRow> visited;
    again.visitLog([&](const LogChange& c) { visited.push_back(c.change); });
    expectSameRows(visited, kept);

    EXPECT_THROW(again.restoreChanges(kept, {"CODIGO"}), DataError);  // a log is there already
    ClientDataSet other("other");
    other.SetData(rows({}));
    std::vector<DeltaRow> wrong = kept;
    wrong[0].after[2] = std::string("não é número");
    EXPECT_THROW(other.restoreChanges(wrong, {"CODIGO"}), DataError);
    EXPECT_EQ(other.ChangeCount(), 0);
}

}  // namespace
