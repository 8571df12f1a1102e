// An append-only file of records, each framed by its length and a CRC-32 of its bytes and
// made durable as it is appended (fdatasync), so that a crash or a power cut loses at most
// the record being written: reading stops at the first record cut short or damaged.
// The process that writes a journal holds an exclusive lock (flock) on it for as long as it
// is open; the lock goes with the process, so a journal nobody holds was left by a process
// that ended.
#pragma once

#include "platform/data/data_export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PLATFORM_DATA_EXPORT RecordJournal {
public:
    // Creates `path` for the owner alone (it must not exist yet) and locks it. Raises
    // platform::Error naming the file when it cannot.
    static RecordJournal create(const std::string& path);
    // Opens and locks an existing journal; nullopt when another process holds it. Raises
    // platform::Error naming the file when it cannot be opened.
    static std::optional<RecordJournal> openUnheld(const std::string& path);

    RecordJournal(RecordJournal&& other) noexcept;
    RecordJournal& operator=(RecordJournal&& other) noexcept;
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;
    ~RecordJournal();  // releases the lock; the file stays

    const std::string& path() const { return path_; }

    // Appends one record; durable before it returns unless a batch is open or `durable` is
    // false (written for the process's end, not for a power cut). Raises platform::Error
    // naming the file when the write or the sync fails (a disk full).
    void append(std::string_view record, bool durable = true);
    // Appends made between the two are written and made durable together, by the last
    // endBatch (a process that ends before it loses them all).
    void beginBatch();
    void endBatch();
    // Drops every record after the first `keep` (durably unless `durable` is false).
    void truncate(std::size_t keep, bool durable = true);
    // Bytes of the records read or appended, a batch's included.
    std::uint64_t size() const { return ends_.empty() ? 0 : ends_.back(); }

    struct Contents {
        std::vector<std::string> records;  // the whole records, in order
        bool damaged = false;  // something after them was cut short or corrupt
    };
    // Reads every record from the start; appends go after the whole ones.
    Contents read();

    // The owner's id of the file (journals are private to their user).
    std::uint32_t ownerUid() const;

private:
    RecordJournal(std::string path, int fd);
    void sync();
    void flush();  // writes what a batch holds
    std::string path_;
    std::string held_;  // frames appended inside a batch, not written yet
    int fd_ = -1;
    int batchDepth_ = 0;
    bool unsynced_ = false;
    std::vector<std::uint64_t> ends_;  // file offset after each record read or appended
};

// CRC-32 (IEEE 802.3, as zlib computes it).
PLATFORM_DATA_EXPORT std::uint32_t crc32(std::string_view bytes);

}  // namespace platform
