/*
 * Keeps a file of checksummed records and recovers the whole ones after an interrupted write.
 * ends_ holds the offset after each known record, and its last entry is where the next frame goes.
 * An opened journal starts with ends_ empty, so read() must run before the first append, which
 * would otherwise write at offset 0. Inside a batch, frames gather in held_; the outermost
 * endBatch writes them in one go and syncs.
 */
#include "platform/data/record_journal.h"

#include "platform/data/byte_io.h"
#include "platform/data/errors.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kFrameBytes = 8;  // length and CRC-32, little-endian
// Applied both when appending and when reading, so a record that append accepts is not refused
// later for its length.
constexpr std::uint32_t kLargestRecord = 64u << 20;  // a larger length is damage, not data

// Each entry is the effect of one byte value on the checksum, eight shift steps worked out ahead,
// so crc32 needs one lookup per byte.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    // Read before anything else, since the calls and string work below may change errno.
    const int code = errno;
    std::string why = std::strerror(code);
    if (code == ENOSPC || code == EDQUOT) why = "disco cheio";
    throw Error("Não foi possível " + what + " o arquivo " + path + " (" + why + ").");
}

// write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
// where it stopped until nothing is left.
void writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("gravar", path);
        }
        p += w;
        n -= std::size_t(w);
    }
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

RecordJournal::RecordJournal(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

RecordJournal::RecordJournal(RecordJournal&& o) noexcept
    : path_(std::move(o.path_)),
      held_(std::move(o.held_)),
      fd_(o.fd_),
      batchDepth_(o.batchDepth_),
      unsynced_(o.unsynced_),
      ends_(std::move(o.ends_)) {
    // A descriptor of -1 makes the source's destructor return at once, leaving the file and its
    // lock to the new object.
    o.fd_ = -1;
}

RecordJournal& RecordJournal::operator=(RecordJournal&& o) noexcept {
    if (this != &o) {
        // Closed before it is overwritten, or the descriptor and its lock would leak. The
        // self-assignment test keeps an object from closing its own file.
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        batchDepth_ = o.batchDepth_;
        unsynced_ = o.unsynced_;
        held_ = std::move(o.held_);
        ends_ = std::move(o.ends_);
        o.fd_ = -1;
    }
    return *this;
}

RecordJournal::~RecordJournal() {
    if (fd_ < 0) return;
    try {
        flush();
    } catch (const Error&) {
        // a batch left open: its records are lost as a crash would lose them
    }
    ::close(fd_);  // closing the last descriptor releases the lock
}

RecordJournal RecordJournal::create(const std::string& path) {
    // O_EXCL makes an existing file an error, and O_CLOEXEC keeps a program started later by exec
    // from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("criar", path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fail("reservar", path);
    }
    return RecordJournal(path, fd);
}

std::optional<RecordJournal> RecordJournal::openUnheld(const std::string& path) {
    // O_NOFOLLOW refuses a path whose last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) fail("abrir", path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RecordJournal(path, fd);
}

void RecordJournal::append(std::string_view record, bool durable) {
    if (record.size() > kLargestRecord) throw Error("Registro grande demais para o arquivo " + path_ + ".");
    std::string frame;
    frame.reserve(kFrameBytes + record.size());
    ByteWriter w(frame);
    w.u32(std::uint32_t(record.size()));
    w.u32(crc32(record));
    w.raw(record.data(), record.size());
    // A 5-byte record makes a 13-byte frame: the first ends at 13, and a 2-byte record after it
    // runs from 13 to 23.
    const std::uint64_t start = ends_.empty() ? 0 : ends_.back();
    ends_.push_back(start + frame.size());
    if (batchDepth_ > 0) {
        // flush does not seek, so the position is set when the first frame is held; the later ones
        // follow it without a gap.
        if (held_.empty() && ::lseek(fd_, off_t(start), SEEK_SET) < 0) fail("gravar", path_);
        held_ += frame;
        return;
    }
    if (::lseek(fd_, off_t(start), SEEK_SET) < 0) fail("gravar", path_);
    writeAll(fd_, frame.data(), frame.size(), path_);
    unsynced_ = true;
    if (durable) sync();
}

void RecordJournal::beginBatch() { ++batchDepth_; }

void RecordJournal::endBatch() {
    // Batches nest: an inner end just lowers the depth, and an end without a begin does nothing.
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    flush();
    if (unsynced_) sync();
}

void RecordJournal::flush() {
    if (held_.empty()) return;
    // Taken out before writing, so that after a failed write the destructor does not write the
    // same frames again. A moved-from string has no promised content, hence the clear.
    std::string frames = std::move(held_);
    held_.clear();
    writeAll(fd_, frames.data(), frames.size(), path_);
    unsynced_ = true;
}

void RecordJournal::sync() {
    if (::fdatasync(fd_) != 0) fail("gravar", path_);
    unsynced_ = false;
}

void RecordJournal::truncate(std::size_t keep, bool durable) {
    // ends_ already counts held frames, so they must reach the file before it is cut to one of
    // those offsets. With ends 13 and 23, keeping 1 cuts at 13.
    flush();
    if (keep >= ends_.size() && !ends_.empty()) return;
    const std::uint64_t size = keep == 0 || ends_.empty() ? 0 : ends_[keep - 1];
    if (::ftruncate(fd_, off_t(size)) != 0) fail("gravar", path_);
    ends_.resize(std::min(keep, ends_.size()));
    unsynced_ = true;
    if (durable) sync();
}

RecordJournal::Contents RecordJournal::read() {
    flush();
    Contents out;
    ends_.clear();
    std::string bytes;
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail("ler", path_);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("ler", path_);
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < kFrameBytes) {
            out.damaged = true;
            break;
        }
        ByteReader r(std::string_view(bytes).substr(pos, kFrameBytes), path_);
        const std::uint32_t length = r.u32("tamanho");
        const std::uint32_t crc = r.u32("verificação");
        // The subtraction cannot wrap, since the check above left at least a whole frame head.
        // With 20 bytes left, a length of 13 exceeds the 12 after the head.
        if (length > kLargestRecord || length > bytes.size() - pos - kFrameBytes) {
            out.damaged = true;
            break;
        }
        const std::string_view record = std::string_view(bytes).substr(pos + kFrameBytes, length);
        if (crc32(record) != crc) {
            out.damaged = true;
            break;
        }
        out.records.emplace_back(record);
        pos += kFrameBytes + length;
        // Grows for whole records alone, so the next append starts over the damaged tail, if there
        // is one.
        ends_.push_back(pos);
    }
    return out;
}

std::uint32_t RecordJournal::ownerUid() const {
    struct stat st {};
    // Asks the open descriptor, not the path, so a rename or a replaced file does not change the
    // answer.
    if (::fstat(fd_, &st) != 0) fail("ler", path_);
    return std::uint32_t(st.st_uid);
}

}  // namespace platform
