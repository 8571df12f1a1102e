// What keeping unsent changes on disk costs a post: the journal's work when item 1,000 of a
// 1,000-item invoice is posted (an items dataset followed as the screen follows its own),
// against appending the same bytes to a file and syncing it (fdatasync, as the journal
// does); and the same cost at item 10 of a 10-item invoice. The three are measured in turns,
// so that a disk whose sync time wanders is met alike by each.
#include "bench/screen/screen_benches.h"

#include "db/fields/invoice_fields.h"
#include "host/unsent_changes.h"
#include "platform/data/packet.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace benchscreen {
namespace {

constexpr int kRuns = 61;

platform::Packet items(int count) {
    const platform::FieldDefs defs = invoice::itemFields();
    const auto col = [&](const char* name) { return std::size_t(platform::findFieldIndex(defs, name)); };
    platform::PacketBuilder b(defs);
    for (int i = 0; i < count; ++i) {
        b.addRow();
        b.setText(col("CDFILIAL"), "0001");
        b.setText(col("NRINVOICE"), "0000000001");
        b.setText(col("NRSEQITINVOI"), std::to_string(i + 1));
        b.setText(col("CDPRODUTO"), "0100100001");
        b.setText(col("NMPRODUTO"), "Produto de exportação " + std::to_string(i + 1));
        b.setValue(col("VRUNITEINVOI"), platform::Value(1200.0 + i));
        b.setValue(col("VRITEM"), platform::Value(1200.0 + i));
    }
    return std::move(b).build();
}

// An invoice of `count` items whose last item is posted again and again, timing the
// journal's part of each post.
class Invoice {
public:
    Invoice(const std::string& folder, int count)
        : journal_(folder, host::UnsentJournalHeader{"COT06000", "bench", 0, 0, 0},
                   [](const std::string& failure) { throw std::runtime_error(failure); }) {
        ds_.setFieldDefs(invoice::itemFields());
        ds_.loadPacket(items(count));
        journal_.follow(ds_, 1);
        auto follow = ds_.OnLogChange;
        ds_.OnLogChange = [this, follow](platform::ClientDataSet& d, const platform::LogChange& c) {
            QElapsedTimer t;
            t.start();
            follow(d, c);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            recordBytes = host::unsent_journal::rowRecord(1, c, 0).size();
        };
        ds_.Last();
    }
    ~Invoice() { ds_.OnLogChange = nullptr; }
    void post(int run) {
        ds_.Edit();
        ds_.FieldByName("VRUNITEINVOI").SetAsFloat(2000.0 + run);
        ds_.Post();
    }
    std::vector<double> times;
    std::size_t recordBytes = 0;

private:
    platform::ClientDataSet ds_{"cdsItens"};
    host::ScreenJournal journal_;
};

// The floor: bytes appended to a file and synced.
class AppendSync {
public:
    explicit AppendSync(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~AppendSync() { ::close(fd_); }
    void append(std::size_t bytes) {
        const std::string data(bytes, 'x');
        QElapsedTimer t;
        t.start();
        if (::write(fd_, data.data(), data.size()) != ssize_t(data.size()) || ::fdatasync(fd_) != 0)
            throw std::runtime_error("cannot write the floor's file");
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> times;

private:
    int fd_;
};

}  // namespace

void benchJournal(ScreenEnv&) {
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary folder for the journal");
    const std::string folder = dir.filePath("journal").toStdString();
    Invoice big(folder, 1000), small(folder, 10);
    AppendSync floor(dir.filePath("floor.bin").toStdString());
    big.post(-1);  // each journal's file made before the runs
    small.post(-1);
    big.times.clear();
    small.times.clear();
    for (int run = 0; run < kRuns; ++run) {
        big.post(run);
        floor.append(big.recordBytes + 8);  // the record as framed: length and checksum first
        small.post(run);
    }
    const double bigMs = median(big.times), smallMs = median(small.times), floorMs = median(floor.times);
    std::printf("screen.journal_post_ms = %.3f\n", bigMs);
    std::printf("raw.append_fsync_ms = %.3f\n", floorMs);
    std::printf("screen.journal_vs_append_ratio = %.2f (goal <= 1.5)\n", bigMs / floorMs);
    std::printf("screen.journal_post_1000_vs_10_ratio = %.2f (goal <= 1.5)\n", bigMs / smallMs);
}

}  // namespace benchscreen
