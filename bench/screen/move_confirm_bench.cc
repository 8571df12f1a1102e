// An invoice of 20 items becoming current on the real screen (two server calls, three
// local queries, the grids repainted) against two pings and three single-row sqlite3
// queries, and against those calls plus a plain Qt form with the screen's widgets showing
// the same texts (bare_form.h); and Confirm of a new invoice of 1,000 items (median of
// several) against 1,000 prepared inserts in one sqlite3 transaction.
#include "bench/screen/screen_benches.h"

#include "bench/screen/bare_form.h"

#include "db/demo/demo_catalog.h"
#include "host/consiste.h"
#include "invoice/lookup_queries.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace benchscreen {
namespace {

constexpr int kMoveItems = 20;
constexpr int kMoves = 1000;  // p99 is the tenth worst, not one stray move
constexpr int kRoundMoves = 100;
constexpr int kConfirmItems = 1000;
// A confirm ends in syncs to disk whose time varies from one to the next: the median of several.
constexpr int kConfirms = 5;
constexpr int kInsertRuns = 7;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::lround(p * double(v.size() - 1))))];
}

// The header fields a new invoice copies from a stored one so that every check passes.
constexpr const char* kCopied[] = {"CDFILIAL",     "NMFILIAL",     "CDEMPRESA",    "NMEMPRESA",    "CDCLIENTE",
                                   "IDTPIJURCLIE", "NRINSJURCLIE", "NMFANTCLIE",   "CDINDICE",     "NMINDICE",
                                   "SGINDICE",     "CDTPINDICE",   "CDTPBAIXAREC", "NMTPBAIXAREC", "VRPEACRINVOI",
                                   "DTVENINVOICE", "IDPERVALOR"};

// A new invoice like the current one, with `items` items, entered on the screen (the
// header posted and numbered, every item completed by its post); nothing sent yet.
void enterNewInvoice(TfrmInvoice& f, int items) {
    std::vector<std::string> values;
    for (const char* name : kCopied) values.push_back(f.cdsInvoice.FieldByName(name).AsString());
    f.sbtIncluir->Click();
    if (f.cdsInvoice.State() != platform::DataSetState::Insert)
        throw std::runtime_error("Incluir did not start an invoice");
    for (std::size_t i = 0; i < std::size(kCopied); ++i) f.cdsInvoice.FieldByName(kCopied[i]).SetAsString(values[i]);
    f.cdsInvoice.Post();
    const std::vector<demo::Product>& products = demo::catalog().products;
    const platform::ScopedDisableControls quiet(f.cdsItens);
    for (int i = 0; i < items; ++i) {
        const demo::Product& p = products[std::size_t(i) % products.size()];
        f.cdsItens.Append();
        f.cdsItens.FieldByName("CDPRODUTO").SetAsString(p.code);
        f.cdsItens.FieldByName("CDARVPROD").SetAsString(p.treeCode);
        f.cdsItens.FieldByName("NMPRODUTO").SetAsString(p.name);
        f.cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(1200.0 + i * 7.25);
        f.cdsItens.Post();
    }
}

// Clicks Confirm and throws if the screen is still editing or item changes remain, so a refused
// invoice cannot pass as a fast one.
void confirm(TfrmInvoice& f) {
    f.sbtConfirmar->Click();
    if (f.Editando() || f.cdsItens.ChangeCount() != 0) throw std::runtime_error("Confirm did not send");
}

// Row index of an invoice in the screen's list.
int rowOf(TfrmInvoice& f, const std::string& branch, const std::string& number) {
    // Tries the rows one after another and returns an index from 0, while setRecNo counts from 1;
    // hence the + 1 in screenMoves.
    for (int row = 0; row < f.cdsInvoice.rowCountShown(); ++row) {
        bool same = false;
        f.cdsInvoice.withRow(row, [&] {
            same = f.cdsInvoice.FieldByName("CDFILIAL").AsString() == branch &&
                   f.cdsInvoice.FieldByName("NRINVOICE").AsString() == number;
        });
        if (same) return row;
    }
    throw std::runtime_error("invoice " + number + " is not in the list");
}

// One move of the screen to `target` from `other`, timed until the grids have repainted.
double screenMove(TfrmInvoice& f, int target, int other) {
    f.cdsInvoice.setRecNo(other + 1);
    ScreenEnv::flushEvents();
    QElapsedTimer t;
    t.start();
    f.cdsInvoice.setRecNo(target + 1);
    ScreenEnv::flushEvents();  // the grids repaint
    const double ms = msSince(t);
    if (f.cdsItens.RecordCount() != kMoveItems) throw std::runtime_error("the invoice has not its 20 items");
    return ms;
}

// One statement's single row, its texts copied as a query's dataset copies them.
std::size_t stepRow(sqlite3_stmt* stmt, const std::string& param) {
    // The statement is reused from move to move, and SQLite refuses new bindings on one that has
    // been stepped but not reset.
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, param.data(), int(param.size()), SQLITE_TRANSIENT);
    std::size_t found = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // The copy is made on purpose, as part of the cost compared; its size feeds the total
            // that rawMoves checks.
            found += std::string(text ? text : "").size();
        }
    return found;
}

// What a move costs below the screen: two pings and the three header queries on their
// own prepared statements.
class RawCalls {
public:
    RawCalls(TfrmInvoice& f, const std::string& database) : f_(f) {
        if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the demo database");
        queries_ = {{cot::adqEmpresaDef().sqlText(), f.cdsInvoice.FieldByName("CDFILIAL").AsString()},
                    {cot::adqIndiceDef().sqlText(), f.cdsInvoice.FieldByName("CDINDICE").AsString()},
                    {cot::adqTPBaixaRecDef().sqlText(), f.cdsInvoice.FieldByName("CDTPBAIXAREC").AsString()}};
        for (Query& q : queries_)
            if (sqlite3_prepare_v2(db_, q.sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~RawCalls() {
        for (Query& q : queries_) sqlite3_finalize(q.stmt);
        sqlite3_close(db_);
    }
    RawCalls(const RawCalls&) = delete;
    RawCalls& operator=(const RawCalls&) = delete;

    void run() {
        f_.netInvoice.AppServer().Ping();
        f_.netInvoice.AppServer().Ping();
        for (Query& q : queries_) found_ += stepRow(q.stmt, q.param);
    }
    void checkFound() const {
        if (found_ == 0) throw std::runtime_error("the single-row queries found nothing");
    }

private:
    struct Query {
        std::string sql, param;
        sqlite3_stmt* stmt = nullptr;
    };
    TfrmInvoice& f_;
    sqlite3* db_ = nullptr;
    std::vector<Query> queries_;
    std::size_t found_ = 0;
};

double rawMove(RawCalls& calls) {
    QElapsedTimer t;
    t.start();
    calls.run();
    return msSince(t);
}

// The raw calls and a plain Qt form with the screen's widgets shown the target's texts
// after the other invoice's, painted as the screen is.
double bareMove(BareForm& bare, RawCalls& calls, const ShownTexts& target, const ShownTexts& other) {
    bare.show(other);
    ScreenEnv::flushEvents();
    QElapsedTimer t;
    t.start();
    calls.run();
    bare.show(target);
    ScreenEnv::flushEvents();
    return msSince(t);
}

struct MoveTimes {
    std::vector<double> screen, raw, bare;
};

// The screen, its raw calls and the plain form take turns in rounds of kRoundMoves moves
// each, so that a slow stretch of the machine falls on all three alike rather than on
// whichever ran then; within a round each runs warm, as it did alone. The first round
// warms up and is not counted.
MoveTimes timeMoves(TfrmInvoice& f, int target, int other, const std::string& database) {
    f.cdsInvoice.setRecNo(other + 1);
    ScreenEnv::flushEvents();
    const ShownTexts otherTexts = shownTexts(f);
    f.cdsInvoice.setRecNo(target + 1);
    ScreenEnv::flushEvents();
    const ShownTexts targetTexts = shownTexts(f);
    RawCalls calls(f, database);
    BareForm bare(f);
    std::printf("bare.edits = %d, bare.grids = %d\n", bare.editCount(), bare.tableCount());
    MoveTimes times;
    for (int round = 0; round <= kMoves / kRoundMoves; ++round) {
        MoveTimes r;
        for (int i = 0; i < kRoundMoves; ++i) r.screen.push_back(screenMove(f, target, other));
        for (int i = 0; i < kRoundMoves; ++i) r.raw.push_back(rawMove(calls));
        for (int i = 0; i < kRoundMoves; ++i) r.bare.push_back(bareMove(bare, calls, targetTexts, otherTexts));
        if (round == 0) continue;
        times.screen.insert(times.screen.end(), r.screen.begin(), r.screen.end());
        times.raw.insert(times.raw.end(), r.raw.begin(), r.raw.end());
        times.bare.insert(times.bare.end(), r.bare.begin(), r.bare.end());
    }
    calls.checkFound();
    return times;
}

// 1,000 prepared inserts of item-shaped rows in one transaction, in a scratch database.
double rawInserts() {
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    if (sqlite3_open(dir.filePath("inserts.sqlite").toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the scratch database");
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const char* table =
        "CREATE TABLE ITEMS (CDFILIAL TEXT, NRINVOICE TEXT, NRSEQITINVOI TEXT, CDARVPROD TEXT,"
        " CDPRODUTO TEXT, VRUNITEINVOI REAL, VRITEM REAL, PRIMARY KEY (CDFILIAL, NRINVOICE, NRSEQITINVOI))";
    if (sqlite3_exec(db, table, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ITEMS VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    const std::vector<demo::Product>& products = demo::catalog().products;
    std::vector<double> runs;
    for (int run = 0; run < kInsertRuns; ++run) {
        // The table keeps the rows of earlier runs, so each run needs its own invoice number to
        // keep the primary key unique.
        const std::string number = std::to_string(run + 1);
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kConfirmItems; ++i) {
            const demo::Product& p = products[std::size_t(i) % products.size()];
            const std::string seq = std::to_string(i + 1);
            sqlite3_reset(insert);
            // A literal lives as long as the program, so SQLite need not copy it; the texts below
            // are bound with a copy.
            sqlite3_bind_text(insert, 1, "0001", 4, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, number.data(), int(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, seq.data(), int(seq.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, p.treeCode.data(), int(p.treeCode.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, p.code.data(), int(p.code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 6, 1200.0 + i * 7.25);
            sqlite3_bind_double(insert, 7, 1320.0 + i * 7.25);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // Taken after the commit, so the cost of making the rows durable is included.
        runs.push_back(msSince(t));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return median(runs);
}

}  // namespace

void benchMoveAndConfirm(ScreenEnv& env) {
    TfrmInvoice& f = env.screen();
    // The list the screen opens with (invoices due today).
    const platform::Date now = platform::today();
    f.cdsInvoice.SetData(
        host::Consiste::CheckResultServ(f.netInvoice.AppServer().GetInvoice(std::string(), std::string(), std::string(),
                                                                            std::string(), std::string(), now, now),
                                        true, 0));
    f.ShowPage(f.tshFormulario);
    // The 20-item invoice, stored through the screen and kept in its list.
    enterNewInvoice(f, kMoveItems);
    confirm(f);
    const std::string branch = f.cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string number = f.cdsInvoice.FieldByName("NRINVOICE").AsString();
    const int target = rowOf(f, branch, number);
    const int other = target == 0 ? 1 : 0;
    const MoveTimes times = timeMoves(f, target, other, env.databasePath());
    const std::vector<double>&moves = times.screen, &raw = times.raw, &bare = times.bare;
    const double p50 = percentile(moves, 0.5), p99 = percentile(moves, 0.99), rawP50 = percentile(raw, 0.5);
    const double bareP50 = percentile(bare, 0.5), bareP99 = percentile(bare, 0.99);
    std::printf("screen.move_p50_ms = %.3f\n", p50);
    std::printf("screen.move_p99_ms = %.3f\n", p99);
    std::printf("raw.move_p50_ms = %.3f\n", rawP50);
    std::printf("bare.move_p50_ms = %.3f\n", bareP50);
    std::printf("bare.move_p99_ms = %.3f\n", bareP99);
    std::printf("screen.move_vs_raw_ratio = %.2f (goal <= 2)\n", p50 / rawP50);
    std::printf("screen.move_vs_bare_ratio = %.2f at p50, %.2f at p99 (goal <= 1.05)\n", p50 / bareP50, p99 / bareP99);

    std::vector<double> confirms;
    for (int i = 0; i < kConfirms; ++i) {
        f.cdsInvoice.First();
        enterNewInvoice(f, kConfirmItems);
        QElapsedTimer t;
        t.start();
        confirm(f);
        confirms.push_back(msSince(t));
    }
    const double confirmMs = median(confirms);
    const double inserts = rawInserts();
    std::printf("screen.confirm_new_1000_ms = %.2f\n", confirmMs);
    std::printf("sqlite.insert_1000_ms = %.2f\n", inserts);
    std::printf("screen.confirm_vs_raw_insert_ratio = %.2f (goal <= 2.5)\n", confirmMs / inserts);
}

}  // namespace benchscreen
