// Prints the data layer's figures: load and walk of a 100,000-row header packet against
// the same read through the sqlite3 C API, the dataset's memory over the packet size,
// and delta and merge of 1,000 modified rows.
#include "bench/data/header_rows.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {
constexpr std::size_t kRows = 100000;
constexpr int kRepeats = 5;

// The steady clock is not moved by clock adjustments, so a span can't come out negative or skewed
// when the system time is set during a run.
double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs f kRepeats times and keeps the shortest time, the one least disturbed by other load on the
// machine. The start value 1e300 is larger than any real time, so the first run replaces it. f
// must be repeatable; results leave through its captures, which hold the last run's value.
template <class F>
double bestOf(F&& f) {
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, msSince(t0));
    }
    return best;
}

std::string buildPacket(const FieldDefs& fields) {
    PacketBuilder b(fields);
    b.reserve(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        b.addRow();
        const auto row = bench::headerRow(fields, r);
        for (std::size_t c = 0; c < row.size(); ++c) b.setValue(c, row[c]);
    }
    return std::move(b).encode();
}

// Call it straight after the SQLite call it judges: sqlite3_errmsg describes the connection's
// latest call, so another call in between would replace the text. A finished INSERT answers
// SQLITE_DONE, which the caller passes as expected.
void check(int rc, sqlite3* db, int expected = SQLITE_OK) {
    if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// Same rows in an SQLite file: texts as TEXT, floats as REAL, dates as dd/MM/yyyy TEXT.
sqlite3* buildSqlite(const FieldDefs& fields, const std::string& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    std::string create = "CREATE TABLE invoice(", insert = "INSERT INTO invoice VALUES(";
    for (std::size_t c = 0; c < fields.size(); ++c) {
        // Columns follow the order of fields, so "SELECT *" later gives column c for fields[c]. A
        // text field A and a float field B make "A TEXT,B REAL" here and "?,?" in the insert.
        create += (c ? "," : "") + fields[c].name + (fields[c].type == FieldType::Float ? " REAL" : " TEXT");
        insert += c ? ",?" : "?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
    // One transaction holds all the inserts; without it each row would be committed to disk on its
    // own and the set-up would take far longer.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db);
    for (std::size_t r = 0; r < kRows; ++r) {
        const auto row = bench::headerRow(fields, r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            // SQLite counts bound parameters from 1, the row's values count from 0.
            const int i = int(c) + 1;
            if (auto s = std::get_if<std::string>(&row[c]))
                sqlite3_bind_text(st, i, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else if (auto d = std::get_if<double>(&row[c])) sqlite3_bind_double(st, i, *d);
            else {
                // What is neither text nor double is taken as a Date; std::get throws on another
                // kind, so the field list must hold no Integer field. SQLITE_TRANSIENT makes
                // SQLite copy the text, needed because t is gone before the step.
                const std::string t = formatDate(std::get<Date>(row[c]));
                sqlite3_bind_text(st, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        check(sqlite3_step(st), db, SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

// Reads each cell of each row and returns a sum over them, so the reads have a result that is
// used. A float adds 1 when positive, a text adds its length in bytes.
std::size_t sqliteRead(sqlite3* db, const FieldDefs& fields) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM invoice", -1, &st, nullptr), db);
    std::size_t bytes = 0;
    std::string copy;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < int(fields.size()); ++c) {
            if (fields[std::size_t(c)].type == FieldType::Float) {
                bytes += sqlite3_column_double(st, c) > 0;
            } else {
                // The text is asked for before its size, so that the size is that of the UTF-8
                // form just returned. A NULL gives a null pointer and size 0, hence an empty copy.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                copy.assign(t ? t : "", std::size_t(sqlite3_column_bytes(st, c)));
                bytes += copy.size();
            }
        }
    }
    sqlite3_finalize(st);
    return bytes;
}

// Loads the packet and visits each cell, so its time covers both steps. The Field pointers are
// gathered once per load, which keeps field lookups out of the row loop.
std::size_t loadAndWalk(ClientDataSet& ds, const std::string& packet) {
    ds.SetData(packet);
    std::vector<Field*> fields;
    fields.reserve(std::size_t(ds.FieldCount()));
    for (int f = 0; f < ds.FieldCount(); ++f) fields.push_back(&ds.field(f));
    // Texts are read in place, as a grid reads them (the last byte is touched so the text
    // itself is fetched); SQLite's texts must be copied since the next step frees them.
    std::size_t bytes = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        for (Field* f : fields) {
            const std::string_view text = f->AsStringView();
            // An empty text has no last byte and counts 1; "Rua" adds 97, the code of its "a".
            bytes += text.empty() ? 1 : std::size_t(static_cast<unsigned char>(text.back()));
        }
    return bytes;
}
int run() {
    const FieldDefs fields = invoice::headerFields();
    const std::string packet = buildPacket(fields);
    // The process id in the name keeps two runs at the same time from writing to one file.
    const std::string dbPath =
        (std::filesystem::temp_directory_path() / ("bench_data_" + std::to_string(getpid()) + ".db")).string();
    sqlite3* db = buildSqlite(fields, dbPath);

    ClientDataSet ds("cdsInvoice");
    ds.setFieldDefs(fields);
    std::size_t walked = 0, read = 0;
    const double walkMs = bestOf([&] { walked = loadAndWalk(ds, packet); });
    const double loadMs = bestOf([&] { ds.SetData(packet); });
    std::size_t dataBytes = 0;
    const double dataMs = bestOf([&] { dataBytes = ds.Data().size(); });
    const double sqliteMs = bestOf([&] { read = sqliteRead(db, fields); });
    sqlite3_close(db);
    std::filesystem::remove(dbPath);

    std::printf("dataset.packet_mb = %.1f\n", double(packet.size()) / 1e6);
    std::printf("dataset.load_100k_ms = %.1f\n", loadMs);
    std::printf("dataset.data_100k_ms = %.1f\n", dataMs);
    std::printf("dataset.load_walk_100k_ms = %.1f\n", walkMs);
    std::printf("sqlite.read_100k_ms = %.1f\n", sqliteMs);
    std::printf("dataset.load_vs_sqlite_ratio = %.3f (goal <= 0.25)\n", walkMs / sqliteMs);
    std::printf("dataset.memory_vs_packet_ratio = %.3f (goal <= 1.5)\n",
                double(ds.memoryBytes()) / double(packet.size()));

    // 1,000 modified rows spread over the 100,000.
    Field& name = ds.FieldByName("NMFANTCLIE");
    Field& total = ds.FieldByName("VRTOTAL");
    double deltaMs = 1e300, mergeMs = 1e300;
    std::size_t deltaBytes = 0;
    for (int i = 0; i < kRepeats; ++i) {
        // Records 1, 101, 201 up to 99901 are edited. Adding i to the values makes each round post
        // something different from the round before. The edits stay outside both timings, and the
        // delta is taken before the merge, while the changes are still pending.
        for (int k = 0; k < 1000; ++k) {
            ds.setRecNo(k * 100 + 1);
            ds.Edit();
            name.SetAsString("Cliente alterado " + std::to_string(k + i));
            total.SetAsFloat(k * 3.5 + i);
            ds.Post();
        }
        auto t0 = std::chrono::steady_clock::now();
        deltaBytes = ds.Delta().size();
        deltaMs = std::min(deltaMs, msSince(t0));
        t0 = std::chrono::steady_clock::now();
        ds.MergeChangeLog();
        mergeMs = std::min(mergeMs, msSince(t0));
    }
    std::printf("delta.build_1000_ms = %.2f\n", deltaMs);
    std::printf("delta.merge_1000_ms = %.2f\n", mergeMs);
    std::printf("delta.bytes_1000 = %zu\n", deltaBytes);
    volatile std::size_t sink = walked + read + dataBytes;  // keeps the measured work
    (void)sink;
    return 0;
}
}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_data: %s\n", e.what());
        return 1;
    }
}
