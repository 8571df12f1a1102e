// Unsent changes kept on disk: each open screen journals its datasets' change logs as they
// are posted (platform/data/record_journal.h), so that work typed before a crash, a kill or
// a power cut can be offered back the next time the screen opens.
//
// One journal file per screen instance, named after the process and a random part, in the
// user's own folder (owner-only); the writing host holds its lock while it runs, so a
// journal nobody holds was left by a host that ended. Records: a header (screen, the
// server's store identity, user id, process id, start time), then one record per change of
// a followed dataset's log (a row's entry as it now stands, a row that left the log, the
// whole log emptied) and one before each send of a log. Folded in order, they give each
// dataset's pending changes at the moment the host ended.
#pragma once

#include "host/host_export.h"
#include "platform/data/client_dataset.h"
#include "platform/data/record_journal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace host {

struct HOST_EXPORT UnsentJournalHeader {
    std::string screen;  // screen code, "COT06000"
    std::string store;  // the server's store identity: journals of another store are not offered
    std::uint32_t uid = 0;  // the user who wrote it
    std::int64_t pid = 0;  // the host process that wrote it
    std::int64_t startedMs = 0;
};

// One dataset's pending changes as a journal left them, in the order of their first change.
struct HOST_EXPORT JournaledLog {
    platform::FieldDefs fields;  // of the last change recorded
    std::vector<platform::DeltaRow> rows;  // values in `fields` order
    bool sendInFlight = false;  // a send of this log had started and not ended
};

// A journal left by a host that ended, folded.
struct HOST_EXPORT LeftJournal {
    std::string path;
    UnsentJournalHeader header;
    std::vector<JournaledLog> logs;  // by dataset tag
    std::int64_t lastChangeMs = 0;
    bool tornTail = false;  // a last record cut short (dropped)
    bool hasChanges() const;
};

// What a look at the folder found for a screen and store.
struct HOST_EXPORT LeftJournals {
    std::vector<LeftJournal> offered;  // left by ended hosts, of this screen and store, newest first
    std::vector<std::string> warnings;  // unreadable journals, each moved aside (names its file)
};

// Journals of `screen` left in `folder` by hosts that are no longer running. Journals of
// another store, or of another screen, are left where they are; those that cannot be read
// (cut short before their first change, another version, another user's) are moved aside.
// Journals are never reopened for writing, so one read here cannot change under the reader.
HOST_EXPORT LeftJournals findLeftJournals(const std::string& folder, const std::string& screen, const std::string& store);

// Moves a journal into `folder`/descartadas (kept 30 days: older files there are removed
// now). Raises platform::Error naming the file when it cannot be moved.
HOST_EXPORT void setJournalAside(const std::string& folder, const std::string& path);

// The journal of one open screen. No file exists until the first change; whenever every
// followed log is empty its records fold to nothing (cut back to its header once they pass
// 4 MiB), and it is removed when the screen ends with nothing pending.
// A write that fails (a full disk) is told once through `onFailure` and typing goes on: the
// next change rewrites the journal whole from the logs.
class HOST_EXPORT ScreenJournal {
public:
    ScreenJournal(std::string folder, UnsentJournalHeader header,
                  std::function<void(const std::string& failure)> onFailure);
    ~ScreenJournal();  // stops following; removes the file when nothing is pending
    ScreenJournal(const ScreenJournal&) = delete;
    ScreenJournal& operator=(const ScreenJournal&) = delete;

    // Journals every change of `ds`'s log under `tag` (0, 1, 2…, the index in LeftJournal::logs).
    void follow(platform::ClientDataSet& ds, std::uint8_t tag);
    // Before a send of `tag`'s log: a crash during the send leaves its outcome to be checked.
    void sending(std::uint8_t tag);
    // Writes the followed logs whole (after they were put back from a left journal).
    void rewrite();
    // Leaves the file as it stands for the next opening and stops following.
    void keep();

    // Changes made inside a batch are written together and made durable at its end (a
    // pass over rows).
    class Batch {
    public:
        explicit Batch(ScreenJournal* j);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ScreenJournal* j_;
    };
    // Changes made inside are derived from journaled ones and made again when changes are put
    // back (the items' values with tax, from the header's tax): they are not written.
    class Derived {
    public:
        explicit Derived(ScreenJournal* j);
        ~Derived();
        Derived(const Derived&) = delete;
        Derived& operator=(const Derived&) = delete;

    private:
        ScreenJournal* j_;
    };

    const std::string& path() const { return path_; }
    bool pending() const;

private:
    struct Followed {
        platform::ClientDataSet* ds;
        std::uint8_t tag;
        std::unordered_set<std::uint32_t> rows;  // ids in the log
        platform::FieldDefs written;  // the fields last recorded for it
    };
    void writeFieldsIfChanged(Followed& f);
    void onChange(Followed& f, const platform::LogChange& change);
    // Typed changes are made durable; what ends a log (sent, cancelled) and a send's start
    // need only outlive the process: lost to a power cut, the changes come back offered
    // again, and a send that had started is checked against what is stored.
    void write(const std::string& record, bool durable = true);
    void open();
    void writeWhole();
    void failed(const std::exception& e);
    void unfollow();

    std::string folder_, path_;
    UnsentJournalHeader header_;
    std::function<void(const std::string&)> onFailure_;
    std::vector<Followed> followed_;
    std::optional<platform::RecordJournal> file_;
    bool broken_ = false;  // a write failed: the next change rewrites the file whole
    bool told_ = false;  // the failure was told
    int batch_ = 0;
    int derived_ = 0;
};

// Encoding of the records (exposed for tests).
namespace unsent_journal {
HOST_EXPORT std::string headerRecord(const UnsentJournalHeader& h);
// The fields a tag's following row records are in (written when they change).
HOST_EXPORT std::string fieldsRecord(std::uint8_t tag, const platform::FieldDefs& fields);
HOST_EXPORT std::string rowRecord(std::uint8_t tag, const platform::LogChange& change, std::int64_t timeMs);
// Folds the records of a journal (the header first); raises platform::DataError when they
// are not a journal of this version.
HOST_EXPORT LeftJournal fold(const std::vector<std::string>& records);
}  // namespace unsent_journal

}  // namespace host
