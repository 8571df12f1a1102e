/*
 * Writes a screen's pending dataset changes to a journal as they happen, and reads such journals
 * back once the process that wrote them has ended. When writing, follow() hooks a dataset's
 * OnLogChange, onChange() turns a change into an encoded record, and write() creates the file on
 * first need and appends to it. A failed write sets broken_, and the journal is then rebuilt from
 * the datasets' own logs. When reading, findLeftJournals() takes journals whose lock is free,
 * fold() replays their records in order, and unreadable files go to setJournalAside(). Both sides
 * share the record layouts, so an encoder and its branch in fold() must change together.
 */
#include "host/unsent_changes.h"

#include "platform/data/byte_io.h"
#include "platform/data/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

namespace {

// Four bytes go to disk: the array's terminating zero is left out by the explicit length both
// where it is written and where it is compared.
constexpr char kMagic[] = "CDJ1";  // the journal's first bytes
constexpr std::uint16_t kVersion = 1;
constexpr char kExtension[] = ".jnl";
// 4 << 20 is 4,194,304 bytes.
constexpr std::uint64_t kEmptiedBytes = 4 << 20;  // see ScreenJournal::onChange
constexpr char kAsideFolder[] = "descartadas";
constexpr auto kAsideKept = std::chrono::hours(24 * 30);

// These numbers are stored in the files, and fold() switches on them. Renumbering one would make
// existing journals read as something else, unless kVersion changes too.
enum RecordType : std::uint8_t { kRow = 1, kDropped = 2, kCleared = 3, kSending = 4, kFields = 5 };

// Wall-clock time, because these values are compared between journals written by different
// processes; a steady clock has no common origin across restarts.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Twelve hex digits taken from the low 48 bits, lowest digit first: a value ending in 1a2b gives a
// string starting with "b2a1". It keeps file names apart when one process opens the same screen
// twice.
std::string randomPart() {
    std::random_device rd;
    const std::uint64_t v = (std::uint64_t(rd()) << 32) ^ rd();
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 12; ++i) s += hex[(v >> (i * 4)) & 15];
    return s;
}

// The owner-only folder, made when missing.
void ensureFolder(const std::string& folder) {
    // A folder that already exists is not an error here: create_directories then leaves ec clear,
    // so the throw is reached on real failures alone.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw platform::Error("Não foi possível criar a pasta " + folder + " (" + ec.message() + ").");
    ::chmod(folder.c_str(), 0700);
}

// The fixed layout of the dropped, cleared and sending records: type, tag, row, time. The last two
// concern a whole log and pass row 0, but the field is still written so that one layout serves all
// three.
std::string smallRecord(RecordType type, std::uint8_t tag, std::uint32_t row) {
    std::string out;
    platform::ByteWriter w(out);
    w.u8(type);
    w.u8(tag);
    w.u32(row);
    w.i64(nowMs());
    return out;
}

}  // namespace

// Field layouts and send marks do not count: a journal holding nothing else has no rows after
// folding.
bool LeftJournal::hasChanges() const {
    return std::any_of(logs.begin(), logs.end(), [](const JournaledLog& l) { return !l.rows.empty(); });
}

// ---- records ------------------------------------------------------------------------------

namespace unsent_journal {

// fold() reads these fields back in exactly this order. The version comes straight after the magic
// so that it can be checked before anything whose layout might differ.
std::string headerRecord(const UnsentJournalHeader& h) {
    std::string out;
    platform::ByteWriter w(out);
    w.raw(kMagic, 4);
    w.u16(kVersion);
    w.str(h.screen);
    w.str(h.store);
    w.u32(h.uid);
    w.i64(h.pid);
    w.i64(h.startedMs);
    return out;
}

// Row records carry values by position without names, so they can be read only after the layout
// given here. It must precede the first row of its tag.
std::string fieldsRecord(std::uint8_t tag, const platform::FieldDefs& fields) {
    std::string out;
    platform::ByteWriter w(out);
    w.u8(kFields);
    w.u8(tag);
    w.u32(std::uint32_t(fields.size()));
    for (const platform::FieldDef& f : fields) {
        w.str(f.name);
        w.u8(std::uint8_t(f.type));
        w.i32(f.size);
    }
    return out;
}

namespace {

// The type byte is the variant's index, which readValues() maps back: 0 empty, 1 text, 2 double, 3
// integer, 4 date. Reordering the alternatives of platform::Value would change the file format. An
// empty value is its type byte alone.
void writeValues(platform::ByteWriter& w, const std::vector<platform::Value>& values) {
    w.u32(std::uint32_t(values.size()));
    for (const platform::Value& v : values) {
        w.u8(std::uint8_t(v.index()));
        if (const auto* t = std::get_if<std::string>(&v)) w.str(*t);
        else if (const auto* d = std::get_if<double>(&v)) w.f64(*d);
        else if (const auto* i = std::get_if<std::int64_t>(&v)) w.i64(*i);
        else if (const auto* day = std::get_if<platform::Date>(&v)) w.i32(day->days);
    }
}

std::vector<platform::Value> readValues(platform::ByteReader& r, std::size_t fieldCount) {
    const std::uint32_t n = r.u32("valores");
    // Checked before reserve(), so a damaged count cannot ask for a huge allocation. It also
    // guarantees that values and fields have equal lengths, which relaid() relies on when it
    // indexes one by the other.
    if (n != fieldCount) throw platform::DataError("registro do diário com valores que não correspondem aos campos");
    std::vector<platform::Value> values;
    values.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        switch (r.u8("tipo do valor")) {
        case 0: values.emplace_back(std::monostate{}); break;
        case 1: values.emplace_back(std::string(r.str("texto"))); break;
        case 2: values.emplace_back(r.f64("número")); break;
        case 3: values.emplace_back(r.i64("inteiro")); break;
        case 4: values.emplace_back(platform::Date{r.i32("data")}); break;
        default: throw platform::DataError("registro do diário com um valor de tipo desconhecido");
        }
    }
    return values;
}

// A row's values moved from one field layout to another, by field name.
std::vector<platform::Value> relaid(const std::vector<platform::Value>& values, const platform::FieldDefs& from,
                                    const platform::FieldDefs& to) {
    // An insert has no before values and a delete no after values. That emptiness must survive,
    // rather than become a row of nulls.
    if (values.empty()) return values;
    std::vector<platform::Value> out;
    for (const platform::FieldDef& f : to) {
        const int i = platform::findFieldIndex(from, f.name);
        // A field new to the layout gets an empty value, and one that is gone loses its value: {1,
        // 2} under fields A, B becomes {2, empty} under B, C.
        out.push_back(i >= 0 ? values[std::size_t(i)] : platform::Value{});
    }
    return out;
}

}  // namespace

// The kind is written ahead of the values because it tells the reader which lists follow: an
// insert has only the after list, a delete only the before list, and the remaining kind has both,
// before first.
std::string rowRecord(std::uint8_t tag, const platform::LogChange& change, std::int64_t timeMs) {
    std::string out;
    platform::ByteWriter w(out);
    w.u8(kRow);
    w.u8(tag);
    w.u32(change.row);
    w.i64(timeMs);
    w.u8(std::uint8_t(change.change.kind));
    if (change.change.kind != platform::ChangeKind::Insert) writeValues(w, change.change.before);
    if (change.change.kind != platform::ChangeKind::Delete) writeValues(w, change.change.after);
    return out;
}

// Replays the journal from its first record. The result depends on order: a later row record
// replaces an earlier one, and a fields record governs the rows after it. Any malformed record
// raises an error, so the caller gets a whole journal or none.
LeftJournal fold(const std::vector<std::string>& records) {
    if (records.empty()) throw platform::DataError("o diário está vazio");
    LeftJournal j;
    {
        platform::ByteReader r(records.front(), "cabeçalho do diário");
        if (r.bytes(4, "identificação") != std::string_view(kMagic, 4))
            throw platform::DataError("o arquivo não é um diário de alterações");
        // Another version is refused before the rest of the header is read, since its layout may
        // differ.
        const std::uint16_t version = r.u16("versão");
        if (version != kVersion)
            throw platform::DataError("o diário é de outra versão (" + std::to_string(version) + ")");
        j.header.screen = std::string(r.str("tela"));
        j.header.store = std::string(r.str("base"));
        j.header.uid = r.u32("usuário");
        j.header.pid = r.i64("processo");
        j.header.startedMs = r.i64("início");
    }
    // Per tag: the entries by row id, in the order of their first change.
    struct Entry {
        std::uint32_t row;
        platform::DeltaRow change;
    };
    // Kept apart from j.logs because DeltaRow is handed out without the row id, which is needed
    // here to find the entry a later record replaces or drops.
    std::vector<std::vector<Entry>> entries;
    auto tagged = [&](std::uint8_t tag) -> std::vector<Entry>& {
        // Both vectors grow together so that a tag indexes either one. If tag 2 comes first, three
        // logs are made and 0 and 1 stay empty.
        if (tag >= entries.size()) {
            entries.resize(tag + 1u);
            j.logs.resize(tag + 1u);
        }
        return entries[tag];
    };
    for (std::size_t i = 1; i < records.size(); ++i) {
        platform::ByteReader r(records[i], "registro do diário");
        const std::uint8_t type = r.u8("tipo");
        const std::uint8_t tag = r.u8("conjunto");
        // Taken afresh for each record, since growing the vectors in tagged() would leave older
        // references dangling. The call must also come before j.logs[tag] is used, as it is what
        // makes that element exist.
        std::vector<Entry>& log = tagged(tag);
        JournaledLog& out = j.logs[tag];
        auto at = [&](std::uint32_t row) {
            return std::find_if(log.begin(), log.end(), [&](const Entry& e) { return e.row == row; });
        };
        switch (type) {
        case kFields: {
            platform::FieldDefs fields(r.u32("campos"));
            if (fields.size() > r.remaining()) throw platform::DataError("registro de campos do diário cortado");
            for (platform::FieldDef& f : fields) {
                f.name = std::string(r.str("nome do campo"));
                const std::uint8_t type = r.u8("tipo do campo");
                // Checked before the cast, so that no FieldType outside the values 1 to 4 gets
                // into the layout.
                if (type < 1 || type > 4) throw platform::DataError("campo do diário de tipo desconhecido");
                f.type = platform::FieldType(type);
                f.size = r.i32("tamanho do campo");
            }
            // Rows already folded are moved to the new layout before out.fields is replaced,
            // because relaid() needs the old names to find the values.
            for (Entry& e : log) {
                e.change.before = relaid(e.change.before, out.fields, fields);
                e.change.after = relaid(e.change.after, out.fields, fields);
            }
            out.fields = std::move(fields);
            break;
        }
        case kRow: {
            const std::uint32_t row = r.u32("linha");
            // Row and dropped records advance this time; clearing a log or starting a send does
            // not. It orders the offered journals.
            j.lastChangeMs = std::max(j.lastChangeMs, r.i64("hora"));
            platform::DeltaRow change;
            const std::uint8_t kind = r.u8("alteração");
            if (kind < 1 || kind > 3) throw platform::DataError("registro do diário de alteração desconhecida");
            change.kind = platform::ChangeKind(kind);
            if (change.kind != platform::ChangeKind::Insert) change.before = readValues(r, out.fields.size());
            if (change.kind != platform::ChangeKind::Delete) change.after = readValues(r, out.fields.size());
            // A record holds the row's whole entry, so it replaces the earlier one in place. Rows
            // 7, 9, 7 fold to two entries, 7 still first with its latest values. A row dropped and
            // changed again goes to the end.
            if (auto e = at(row); e != log.end()) e->change = std::move(change);
            else log.push_back(Entry{row, std::move(change)});
            // A change recorded after the send mark shows that the process went on past that send,
            // so its outcome is no longer in question.
            out.sendInFlight = false;
            break;
        }
        case kDropped: {
            const std::uint32_t row = r.u32("linha");
            j.lastChangeMs = std::max(j.lastChangeMs, r.i64("hora"));
            if (auto e = at(row); e != log.end()) log.erase(e);
            out.sendInFlight = false;
            break;
        }
        case kCleared:
            // Read to step over the fixed layout; the row is 0 and the time is not used.
            r.u32("linha");
            r.i64("hora");
            log.clear();
            out.sendInFlight = false;
            break;
        case kSending:
            r.u32("linha");
            r.i64("hora");
            // Stays set only if no row, dropped or cleared record of this tag follows, meaning the
            // process ended before the send's result was journaled.
            out.sendInFlight = true;
            break;
        default: throw platform::DataError("registro do diário de tipo desconhecido (" + std::to_string(type) + ")");
        }
    }
    for (std::size_t t = 0; t < entries.size(); ++t) {
        for (Entry& e : entries[t]) j.logs[t].rows.push_back(std::move(e.change));
        // With no rows left there is nothing whose outcome could be checked, so the mark is taken
        // off.
        if (j.logs[t].rows.empty()) j.logs[t].sendInFlight = false;
    }
    return j;
}

}  // namespace unsent_journal

// ---- the folder ---------------------------------------------------------------------------

void setJournalAside(const std::string& folder, const std::string& path) {
    const fs::path aside = fs::path(folder) / kAsideFolder;
    ensureFolder(aside.string());
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - kAsideKept;
    // Errors while clearing old files are passed over: ec is overwritten by the rename below, and
    // only the rename decides whether this call fails.
    for (const auto& entry : fs::directory_iterator(aside, ec))
        if (entry.is_regular_file(ec) && entry.last_write_time(ec) < limit) fs::remove(entry.path(), ec);
    fs::path target = aside / fs::path(path).filename();
    // A rename replaces an existing file of the same name, so a random suffix keeps the one set
    // aside earlier.
    if (fs::exists(target, ec)) target += "." + randomPart();
    fs::rename(path, target, ec);
    if (ec)
        throw platform::Error("Não foi possível mover o arquivo " + path + " para " + aside.string() + " (" +
                              ec.message() + ").");
    // Kept 30 days from now: a rename keeps the file's own time.
    ::utime(target.c_str(), nullptr);
}

LeftJournals findLeftJournals(const std::string& folder, const std::string& screen, const std::string& store) {
    LeftJournals out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // The names are collected first because the loop below removes and renames files in this
    // folder, and a directory iterator need not cope with that. Subfolders are not entered, so
    // journals set aside are not found again.
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == kExtension) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        const std::string path = p.string();
        std::string failure;
        try {
            std::optional<platform::RecordJournal> file = platform::RecordJournal::openUnheld(path);
            if (!file) continue;  // its host is running
            // The file's owner is checked before its contents are read; the uid in the header is
            // compared again after folding.
            if (file->ownerUid() != ::getuid()) throw platform::DataError("o arquivo é de outro usuário");
            platform::RecordJournal::Contents contents = file->read();
            if (contents.records.empty()) throw platform::DataError("o arquivo está incompleto");
            LeftJournal j = unsent_journal::fold(contents.records);
            j.path = path;
            j.tornTail = contents.damaged;
            if (j.header.uid != ::getuid()) throw platform::DataError("o diário é de outro usuário");
            // Comes before the test for changes, so that even an empty journal of another screen
            // or store stays where it is.
            if (j.header.screen != screen || j.header.store != store) continue;
            if (!j.hasChanges()) {
                // With a damaged tail the lost record may have held a change, so such a file is
                // reported and set aside instead of being deleted as empty.
                if (!j.tornTail) {  // a host that ended with nothing pending
                    file.reset();
                    fs::remove(p, ec);
                    continue;
                }
                throw platform::DataError("o arquivo está incompleto");
            }
            out.offered.push_back(std::move(j));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // By now the journal object has gone out of scope, so the file is no longer open here when
        // it is moved. If the move fails as well, its message takes the place of the new location
        // in the warning.
        if (failure.empty()) continue;
        std::string moved = "Ele foi movido para " + (fs::path(folder) / kAsideFolder).string() + ".";
        try {
            setJournalAside(folder, path);
        } catch (const std::exception& e) {
            moved = e.what();
        }
        out.warnings.push_back("As alterações não enviadas guardadas em " + path + " não puderam ser lidas (" +
                               failure + "). " + moved);
    }
    std::sort(out.offered.begin(), out.offered.end(),
              [](const LeftJournal& a, const LeftJournal& b) { return a.lastChangeMs > b.lastChangeMs; });
    return out;
}

// ---- one screen's journal -----------------------------------------------------------------

ScreenJournal::ScreenJournal(std::string folder, UnsentJournalHeader header,
                             std::function<void(const std::string&)> onFailure)
    : folder_(std::move(folder)), header_(std::move(header)), onFailure_(std::move(onFailure)) {
    // The caller needs to fill in only the screen and the store; these three are overwritten
    // whatever it passed.
    header_.uid = ::getuid();
    header_.pid = ::getpid();
    header_.startedMs = nowMs();
}

ScreenJournal::~ScreenJournal() {
    unfollow();
    if (file_ && !pending()) {
        file_.reset();
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

// The hooks hold this object and an index into followed_, so they are removed before the list is
// cleared. The datasets must still exist at this point.
void ScreenJournal::unfollow() {
    for (Followed& f : followed_) f.ds->OnLogChange = nullptr;
    followed_.clear();
}

// Looks at the row ids kept in memory, not at the file, so rows changed under Derived count
// although no record was written for them.
bool ScreenJournal::pending() const {
    return std::any_of(followed_.begin(), followed_.end(), [](const Followed& f) { return !f.rows.empty(); });
}

// Changes already in the dataset's log are not picked up here; rewrite() reads those.
void ScreenJournal::follow(platform::ClientDataSet& ds, std::uint8_t tag) {
    followed_.push_back(Followed{&ds, tag, {}, {}});
    // The hook captures an index, not a reference, because a later follow() may move the elements
    // of the vector.
    const std::size_t index = followed_.size() - 1;
    ds.OnLogChange = [this, index](platform::ClientDataSet&, const platform::LogChange& change) {
        onChange(followed_[index], change);
    };
}

void ScreenJournal::writeFieldsIfChanged(Followed& f) {
    const platform::FieldDefs& now = f.ds->fieldDefs();
    // The size is left out of the comparison: values are stored by position and type, so a
    // different size does not alter how rows are read.
    const bool same = now.size() == f.written.size() &&
                      std::equal(now.begin(), now.end(), f.written.begin(),
                                 [](const auto& a, const auto& b) { return a.type == b.type && a.name == b.name; });
    if (same) return;
    // Set before the write on purpose: if the write fails, broken_ leads to a full rewrite, which
    // records the fields again.
    f.written = now;
    write(unsent_journal::fieldsRecord(f.tag, now), false);  // durable with the row after it
}

void ScreenJournal::onChange(Followed& f, const platform::LogChange& change) {
    // The row ids are still tracked so that pending() stays right, but nothing reaches the file.
    // Cleared goes on to the normal path, as it empties the journaled rows too.
    if (derived_ > 0 && change.what != platform::LogChange::What::Cleared) {
        if (change.what == platform::LogChange::What::Row) f.rows.insert(change.row);
        else f.rows.erase(change.row);
        return;
    }
    switch (change.what) {
    case platform::LogChange::What::Row:
        f.rows.insert(change.row);
        // The rewrite takes its rows from the dataset's log, so no separate record is appended for
        // this change.
        if (broken_) return writeWhole();
        writeFieldsIfChanged(f);
        write(unsent_journal::rowRecord(f.tag, change, nowMs()));
        break;
    case platform::LogChange::What::Dropped:
        f.rows.erase(change.row);
        if (broken_) return writeWhole();
        // Without a file nothing was journaled, so there is nothing to take back and no reason to
        // create one.
        if (file_) write(smallRecord(kDropped, f.tag, change.row));
        break;
    case platform::LogChange::What::Cleared:
        f.rows.clear();
        if (broken_) return writeWhole();
        if (file_) write(smallRecord(kCleared, f.tag, 0), false);
        break;
    }
    // Nothing pending any more: the journal's records fold to nothing, and once they pass
    // kEmptiedBytes it goes back to its header alone. Below that, cutting the file on every
    // send would cost the send more than the records take (a truncation waits for the file
    // system's own journal).
    if (!pending() && file_ && !broken_ && file_->size() > kEmptiedBytes) {
        try {
            file_->truncate(1, false);
            // The cut removed the field records as well. Forgetting them makes the next row write
            // its layout again; otherwise fold() would meet that row with zero fields and refuse
            // the journal.
            for (Followed& other : followed_) other.written.clear();
        } catch (const std::exception& e) {
            failed(e);
        }
    }
}

void ScreenJournal::sending(std::uint8_t tag) {
    if (!file_ && !broken_) return;  // nothing journaled: nothing to check afterwards
    if (broken_) return writeWhole();
    write(smallRecord(kSending, tag, 0), false);
}

void ScreenJournal::open() {
    if (file_) return;
    ensureFolder(folder_);
    path_ = (fs::path(folder_) / (header_.screen + "-" + std::to_string(header_.pid) + "-" + randomPart() + kExtension))
                .string();
    file_.emplace(platform::RecordJournal::create(path_));
    // A Batch begun before the file existed could only be counted. Replaying the count here, twice
    // for two nested batches, gives each ~Batch() an endBatch() that matches.
    for (int i = 0; i < batch_; ++i) file_->beginBatch();
    // Must be the first record: fold() expects it there, and truncate(1) keeps just this one.
    file_->append(unsent_journal::headerRecord(header_));
}

void ScreenJournal::write(const std::string& record, bool durable) {
    // An exception stops here instead of passing through the dataset's hook, so a full disk does
    // not interrupt the user's edit.
    try {
        open();
        file_->append(record, durable);
    } catch (const std::exception& e) {
        failed(e);
    }
}

// The journal made again from the logs themselves: after a failed write, or a log put back.
void ScreenJournal::writeWhole() {
    try {
        open();
        file_->truncate(1);
        file_->beginBatch();  // one sync for the whole
        const std::int64_t now = nowMs();
        for (Followed& f : followed_) {
            // Rebuilt from the log below, so the ids match the log even if some changes went
            // unrecorded.
            f.rows.clear();
            if (!f.ds->Active()) continue;
            f.written = f.ds->fieldDefs();
            // Written without comparing, since the truncation above removed any earlier layout
            // record.
            file_->append(unsent_journal::fieldsRecord(f.tag, f.written));
            f.ds->visitLog([&](const platform::LogChange& change) {
                f.rows.insert(change.row);
                file_->append(unsent_journal::rowRecord(f.tag, change, now));
            });
        }
        // Ending the batch can itself fail, so broken_ is cleared only after it. Clearing told_
        // lets a later, separate failure be reported again.
        file_->endBatch();
        broken_ = false;
        told_ = false;
    } catch (const std::exception& e) {
        if (file_) file_->endBatch();
        failed(e);
    }
}

void ScreenJournal::rewrite() { writeWhole(); }

// One message per run of failures: if three changes in a row fail, the user is told at the first,
// and again only after a rewrite has succeeded in between.
void ScreenJournal::failed(const std::exception& e) {
    broken_ = true;
    if (told_ || !onFailure_) return;
    told_ = true;
    onFailure_(std::string("As alterações desta tela não puderam ser guardadas em disco: ") + e.what() +
               " Elas continuam na tela; confirme-as assim que possível.");
}

void ScreenJournal::keep() {
    unfollow();
    // With file_ empty the destructor has nothing to remove, so the journal stays on disk.
    file_.reset();  // releases the lock: the next opening finds it left
}

// A null journal makes the batch do nothing, so callers need not test for one. Batches may nest,
// which is why this is a count.
ScreenJournal::Batch::Batch(ScreenJournal* j) : j_(j) {
    if (!j_) return;
    ++j_->batch_;
    if (j_->file_) j_->file_->beginBatch();
}

ScreenJournal::Batch::~Batch() {
    if (!j_) return;
    --j_->batch_;
    if (!j_->file_) return;
    // An exception leaving a destructor would end the program, so a failed sync is handled like
    // any failed write.
    try {
        j_->file_->endBatch();
    } catch (const std::exception& e) {
        j_->failed(e);
    }
}

// A count, so that nested scopes keep changes unwritten until the outermost one ends. Null is
// accepted and does nothing.
ScreenJournal::Derived::Derived(ScreenJournal* j) : j_(j) {
    if (j_) ++j_->derived_;
}

ScreenJournal::Derived::~Derived() {
    if (j_) --j_->derived_;
}

}  // namespace host
