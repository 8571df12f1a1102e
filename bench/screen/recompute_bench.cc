// Posting the header of a 1,000-item invoice on the real screen, which recomputes and posts
// every item (each with its product lookup), against 1,000 single-row product queries
// through the sqlite3 C API on the same database; and how often the item grid painted.
#include "bench/screen/screen_benches.h"

#include "db/demo/demo_catalog.h"
#include "db/fields/invoice_fields.h"
#include "invoice/lookup_queries.h"
#include "platform/data/packet.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/db_grid.h"

#include <QElapsedTimer>
#include <QEvent>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace benchscreen {
namespace {

constexpr int kItems = 1000;
// An odd number, so median() returns a true middle value: values[3] of the seven sorted runs.
constexpr int kRuns = 7;

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // Paint events go through this object from here until the destructor takes it off again, so
    // the widget must outlive the counter.
    explicit PaintCounter(QWidget* w) : w_(w) { w_->installEventFilter(this); }
    ~PaintCounter() override { w_->removeEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event continue to the widget: the paint is counted but still
    // happens.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }

private:
    QWidget* w_;
};

// kItems registered products for the current invoice, as GetItens delivers items.
platform::Packet thousandItems(TfrmInvoice& f) {
    const platform::FieldDefs defs = invoice::itemFields();
    const auto col = [&](const char* name) { return std::size_t(platform::findFieldIndex(defs, name)); };
    const std::vector<demo::Product>& products = demo::catalog().products;
    // The rows take their key from the current record of cdsInvoice, so the screen needs an
    // invoice loaded before this is called.
    const std::string branch = f.cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string number = f.cdsInvoice.FieldByName("NRINVOICE").AsString();
    platform::PacketBuilder b(defs);
    for (int i = 0; i < kItems; ++i) {
        // Wraps round when the catalogue is shorter than kItems: with 300 products, item 300 takes
        // product 0 again. The catalogue must not be empty, because its size is the divisor.
        const demo::Product& p = products[std::size_t(i) % products.size()];
        b.addRow();
        b.setText(col("CDFILIAL"), branch);
        b.setText(col("NRINVOICE"), number);
        b.setText(col("NRSEQITINVOI"), std::to_string(i + 1));
        b.setText(col("CDARVPROD"), p.treeCode);
        b.setText(col("CDPRODUTO"), p.code);
        b.setText(col("NMPRODUTO"), p.name);
        // Each row gets its own price, from 1200.00 for the first item to 8442.75 for the last
        // (1200 + 999 * 7.25).
        b.setValue(col("VRUNITEINVOI"), platform::Value(1200.0 + i * 7.25));
        b.setValue(col("VRITEM"), platform::Value(1200.0 + i * 7.25));
    }
    return std::move(b).build();
}

struct Recompute {
    double ms;
    int paints;
};

// Needs an empty change log in cdsItens on entry, since the changes are counted afterwards.
// Merging both logs before returning sets that up for the next call.
Recompute recomputeOnce(TfrmInvoice& f, double tax) {
    f.cdsInvoice.Edit();
    f.cdsInvoice.FieldByName("VRPEACRINVOI").SetAsFloat(tax);
    // Created after the edit has begun, so it counts only paints caused by Post() and by the flush
    // below. A scrolling widget draws its contents on the viewport, hence the filter goes there.
    PaintCounter paints(f.dbgItens->viewport());
    QElapsedTimer t;
    t.start();
    f.cdsInvoice.Post();
    // Read before the flush: ms covers the recomputation and posting but not the queued redraw,
    // while the paint count includes both.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ScreenEnv::flushEvents();  // the redraw the recomputation left for the event loop
    // A run that skipped items would look fast, so any count other than kItems stops the benchmark
    // instead of giving a figure.
    if (f.cdsItens.ChangeCount() != kItems) throw std::runtime_error("not every item was recomputed");
    f.cdsItens.MergeChangeLog();
    f.cdsInvoice.MergeChangeLog();
    return {ms, paints.count};
}

double sqliteLookups(const std::string& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the demo database");
    sqlite3_stmt* stmt = nullptr;
    // The statement is prepared once, outside the timed loop, so the runs pay for binding,
    // stepping and reading but not for parsing the SQL.
    const std::string sql = cot::adqProdutosDef().sqlText();
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const std::vector<demo::Product>& products = demo::catalog().products;
    std::vector<double> runs;
    std::size_t found = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kItems; ++i) {
            // Same order and wrap-round as thousandItems, so both sides look up the same sequence
            // of products.
            const std::string& code = products[std::size_t(i) % products.size()].code;
            // SQLite refuses to bind to a statement that has been stepped and not reset. On the
            // first pass the reset does nothing.
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, code.data(), int(code.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    // A NULL column comes back as a null pointer, from which a std::string must
                    // not be built, so it is read as empty text.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    const std::string copy(text ? text : "");
                    // Counts non-empty columns, not rows. The total is tested after the runs, so a
                    // query that matches nothing cannot pass as a quick one.
                    found += copy.empty() ? 0 : 1;
                }
            }
        }
        // One entry is the time for all kItems lookups together, which makes it comparable with
        // one whole Post().
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (found == 0) throw std::runtime_error("the product queries found nothing");
    return median(runs);
}

}  // namespace

void benchRecompute(ScreenEnv& env) {
    TfrmInvoice& f = env.screen();
    f.ShowPage(f.tshFormulario);
    f.cdsItens.loadPacket(thousandItems(f));
    ScreenEnv::flushEvents();

    (void)recomputeOnce(f, 5);  // warm up queries and fonts
    std::vector<double> times;
    std::vector<double> paints;
    for (int run = 0; run < kRuns; ++run) {
        // The tax runs 5 (warm-up), 12, 7.5, 12 and so on, so each Post() carries a value
        // different from the one before it.
        const Recompute r = recomputeOnce(f, run % 2 ? 7.5 : 12);
        times.push_back(r.ms);
        paints.push_back(r.paints);
    }
    f.sbtConfirmar->Click();  // nothing is left to send: ends the pending state as a user does
    if (f.Editando()) throw std::runtime_error("the screen kept pending changes");
    const double recompute = median(times);
    const double lookup = sqliteLookups(env.databasePath());
    std::printf("screen.recompute_1000_ms = %.2f\n", recompute);
    std::printf("sqlite.lookup_1000_ms = %.2f\n", lookup);
    std::printf("screen.recompute_vs_lookup_ratio = %.2f (goal <= 3)\n", recompute / lookup);
    std::printf("screen.recompute_paints_1000 = %.0f (goal <= 2)\n", median(paints));
}

}  // namespace benchscreen
