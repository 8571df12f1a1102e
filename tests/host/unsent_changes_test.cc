// The folder of unsent changes: what a screen's journal leaves when its host ends, and what
// the next opening finds there (offered, left alone, or moved aside with a warning).
#include "host/unsent_changes.h"
#include "platform/data/client_dataset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

platform::FieldDefs fields() {
    platform::FieldDefs f(3);
    f[0] = {"CDFILIAL", platform::FieldType::Text, 4, "", false, false, ""};
    f[1] = {"NRINVOICE", platform::FieldType::Text, 10, "", false, false, ""};
    f[2] = {"VRITEM", platform::FieldType::Float, 0, "", false, false, ""};
    return f;
}

void addRow(platform::ClientDataSet& ds, const char* number, double value) {
    ds.Append();
    ds.FieldByName("CDFILIAL").SetAsString("0001");
    ds.FieldByName("NRINVOICE").SetAsString(number);
    ds.FieldByName("VRITEM").SetAsFloat(value);
    ds.Post();
}

std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path().string());
    return out;
}

class UnsentChanges : public testing::Test {
protected:
    void SetUp() override { ds.SetData(platform::PacketBuilder(fields()).encode()); }
    // A journal of two inserts left as a killed host leaves it: its lock released, the file kept.
    std::string leave(const std::string& store) {
        host::ScreenJournal j(folder(), host::UnsentJournalHeader{"COT06000", store, 0, 0, 0}, nullptr);
        j.follow(ds, 0);
        addRow(ds, "0000000001", 10);
        addRow(ds, "0000000001", 20);
        std::string path = j.path();
        j.keep();
        return path;
    }
    std::string folder() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
    platform::ClientDataSet ds{"ds"};
};

TEST_F(UnsentChanges, AJournalLeftIsOfferedForItsStoreOnly) {
    const std::string path = leave("base A");
    EXPECT_TRUE(host::findLeftJournals(folder(), "COT06000", "base B").offered.empty());
    EXPECT_TRUE(host::findLeftJournals(folder(), "COT06001", "base A").offered.empty());
    const host::LeftJournals found = host::findLeftJournals(folder(), "COT06000", "base A");
    ASSERT_EQ(found.offered.size(), 1u);
    EXPECT_TRUE(found.warnings.empty());
    ASSERT_EQ(found.offered[0].logs.size(), 1u);
    EXPECT_EQ(found.offered[0].logs[0].rows.size(), 2u);
    EXPECT_EQ(found.offered[0].path, path);
    EXPECT_TRUE(fs::exists(path));  // offered, not taken: it stays until answered
}

TEST_F(UnsentChanges, AScreenThatEndsWithNothingPendingLeavesNoFile) {
    {
        host::ScreenJournal j(folder(), host::UnsentJournalHeader{"COT06000", "s", 0, 0, 0}, nullptr);
        j.follow(ds, 0);
        addRow(ds, "0000000001", 10);
        EXPECT_TRUE(fs::exists(j.path()));
        ds.MergeChangeLog();  // sent
    }
    EXPECT_TRUE(files(folder()).empty());
}

// Sent changes stay in the journal as records that fold to nothing, until they pass a bound:
// a host killed after a send leaves nothing to offer, and a long session's file stays small.
TEST_F(UnsentChanges, SentChangesAreNeverOfferedAndTheirRecordsAreCutOnceLarge) {
    std::string path;
    {
        host::ScreenJournal j(folder(), host::UnsentJournalHeader{"COT06000", "s", 0, 0, 0}, nullptr);
        j.follow(ds, 0);
        addRow(ds, "0000000001", 10);
        addRow(ds, "0000000001", 20);
        ds.MergeChangeLog();  // sent
        path = j.path();
        {
            const host::ScreenJournal::Batch together(&j);
            for (int i = 0; i < 70000; ++i) addRow(ds, "0000000002", i);
        }
        EXPECT_GT(fs::file_size(path), std::uintmax_t(4) << 20);
        ds.MergeChangeLog();
        EXPECT_LT(fs::file_size(path), 1024u) << "back to its header";
        addRow(ds, "0000000003", 30);
        ds.MergeChangeLog();
        j.keep();  // as a killed host leaves it
    }
    const host::LeftJournals found = host::findLeftJournals(folder(), "COT06000", "s");
    EXPECT_TRUE(found.offered.empty());
    EXPECT_TRUE(found.warnings.empty());
    EXPECT_FALSE(fs::exists(path)) << "a host that ended with nothing pending";
}

// A journal cut anywhere before its second record ends holds no whole change: it is never
// offered and never deleted, but moved aside with a warning naming it. A cut after that
// keeps the whole changes and drops the torn one.
TEST_F(UnsentChanges, ATornJournalIsMovedAsideOrLosesOnlyItsTornRecord) {
    const std::string path = leave("s");
    std::ifstream in(path, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    in.close();
    const std::string aside = folder() + "/descartadas";
    int emptyCuts = 0, boundaryCuts = 0;
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        fs::remove_all(aside);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << whole.substr(0, cut);
        }
        const host::LeftJournals found = host::findLeftJournals(folder(), "COT06000", "s");
        if (found.offered.empty() && found.warnings.empty()) {
            // Cut right after its header or the fields record: a journal with no change in it,
            // removed as a host ending with nothing pending leaves it.
            EXPECT_FALSE(fs::exists(path));
            ++emptyCuts;
        } else if (found.offered.empty()) {
            ASSERT_EQ(found.warnings.size(), 1u);
            EXPECT_NE(found.warnings[0].find(path), std::string::npos);
            EXPECT_EQ(files(aside).size(), 1u);
            EXPECT_FALSE(fs::exists(path));
            // Put it back for the next cut.
            fs::rename(files(aside).front(), path);
        } else {
            ASSERT_EQ(found.offered[0].logs.at(0).rows.size(), 1u);  // the first change only
            if (!found.offered[0].tornTail) ++boundaryCuts;  // cut right after the first change
            EXPECT_TRUE(found.warnings.empty());
        }
    }
    EXPECT_EQ(emptyCuts, 2);
    EXPECT_EQ(boundaryCuts, 1);
}

// A journal another user wrote (its file theirs) is never put back in this user's screen.
TEST_F(UnsentChanges, AnotherUsersJournalIsMovedAsideWithAWarning) {
    const std::string path = leave("s");
    if (::getuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const host::LeftJournals found = host::findLeftJournals(folder(), "COT06000", "s");
    EXPECT_TRUE(found.offered.empty());
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_NE(found.warnings[0].find("outro usuário"), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(UnsentChanges, SetAsideKeepsThirtyDays) {
    const std::string aside = folder() + "/descartadas";
    fs::create_directories(aside);
    const std::string old = aside + "/velho.jnl";
    std::ofstream(old) << "x";
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 31));
    const std::string path = leave("s");
    host::setJournalAside(folder(), path);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(files(aside).size(), 1u);
    EXPECT_TRUE(host::findLeftJournals(folder(), "COT06000", "s").offered.empty());
}

}  // namespace
