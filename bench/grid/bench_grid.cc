// Prints how long a grid over the invoice list takes to paint first and to scroll to its
// last row, for 1,000 and 100,000 rows. The figures must not grow with the row count:
// the grid reads the dataset in place and the view only touches visible rows.
// Then, over the 100,000-row list: a title sort by the client name with its repaint against
// a plain stable sort of the same texts by the same collation key, and the list saved as
// CSV and as .xlsx (time and file size).
#include "bench/data/header_rows.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/collation.h"
#include "platform/export/list_file.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/db_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The invoice list: whole header rows (46 fields, realistic text lengths), as the
// screen loads them.
std::unique_ptr<ClientDataSet> makeList(int rows) {
    const FieldDefs fields = invoice::headerFields();
    PacketBuilder b(fields);
    b.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        b.addRow();
        const auto row = bench::headerRow(fields, static_cast<std::size_t>(i));
        for (std::size_t c = 0; c < row.size(); ++c) b.setValue(c, row[c]);
    }
    auto ds = std::make_unique<ClientDataSet>("cdsInvoice");
    ds->setFieldDefs(fields);
    ds->loadPacket(std::move(b).build());
    return ds;
}

struct Figures {
    double firstPaintMs;
    double scrollToEndMs;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr const char* kListFields[] = {"CDFILIAL",     "NRINVOICE",    "NMFANTCLIE", "DTINVOICE",
                                       "DTVENINVOICE", "DTRECINVOICE", "NRLANCTONF"};

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

Figures measure(int rows) {
    auto ds = makeList(rows);
    std::vector<double> paint, scroll;
    for (int run = 0; run < 7; ++run) {
        ds->First();
        DataSource source;
        source.setDataSet(ds.get());
        QElapsedTimer t;
        t.start();
        {
            TDBGrid grid;
            grid.resize(896, 468);
            grid.setDataSource(&source);
            for (const char* f : kListFields) grid.addColumn(f, std::string(f) == "CDFILIAL" ? 50 : -1);
            grid.show();
            (void)grid.grab();  // renders the whole grid now
            paint.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

            t.restart();
            ds->Last();  // the grid follows the cursor to the last row
            (void)grid.grab();
            scroll.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        source.setDataSet(nullptr);
    }
    return {median(paint), median(scroll)};
}

struct SortFigures {
    double gridMs;
    double stdMs;
};

// The grid's title sort (through the dataset's sort index) with the repaint, against
// std::stable_sort of the same texts by their collation keys, keys made inside the timing.
SortFigures measureSort(int rows) {
    auto ds = makeList(rows);
    DataSource source;
    source.setDataSet(ds.get());
    TDBGrid grid;
    grid.resize(896, 468);
    grid.setDataSource(&source);
    for (const char* f : kListFields) grid.addColumn(f);
    grid.setSortByTitle(true);
    grid.show();
    (void)grid.grab();
    const int nameColumn = 2;
    std::vector<std::string> names;
    Field& name = ds->FieldByName("NMFANTCLIE");
    for (int r = 0; r < ds->rowCountShown(); ++r) ds->withRow(r, [&] { names.push_back(name.AsString()); });

    std::vector<double> gridRuns, stdRuns;
    for (int run = 0; run < 5; ++run) {
        ds->setIndex("");
        (void)grid.grab();
        QElapsedTimer t;
        t.start();
        grid.sortByColumn(nameColumn);
        (void)grid.grab();
        gridRuns.push_back(msSince(t));

        t.restart();
        std::vector<std::string> keys;
        keys.reserve(names.size());
        for (const std::string& n : names) keys.push_back(collationKey(n));
        std::vector<std::uint32_t> order(names.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        stdRuns.push_back(msSince(t));
        if (order.size() != std::size_t(rows)) std::abort();
    }
    source.setDataSet(nullptr);
    return {median(gridRuns), median(stdRuns)};
}

struct ExportFigures {
    double ms;
    qint64 bytes;
};

ExportFigures measureExport(int rows, const char* suffix) {
    auto ds = makeList(rows);
    std::vector<ShownColumn> columns;
    for (const char* f : kListFields) columns.push_back({f, ds->FieldByName(f).def().label, 90});
    const ShownTable table(*ds, columns);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString("lista.") + suffix);
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        if (!saveList(table, path.toStdString(), "Invoices")) std::abort();
        runs.push_back(msSince(t));
    }
    return {median(runs), QFileInfo(path).size()};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)measure(1000);  // warm up fonts and styles
    const Figures small = measure(1000);
    const Figures large = measure(100000);
    std::printf("grid.first_paint_1k_ms = %.2f\n", small.firstPaintMs);
    std::printf("grid.scroll_to_end_1k_ms = %.2f\n", small.scrollToEndMs);
    std::printf("grid.first_paint_100k_ms = %.2f\n", large.firstPaintMs);
    std::printf("grid.scroll_to_end_100k_ms = %.2f\n", large.scrollToEndMs);
    std::printf("grid.first_paint_ratio_100k_vs_1k = %.2f (goal <= 1.5)\n", large.firstPaintMs / small.firstPaintMs);
    std::printf("grid.scroll_to_end_ratio_100k_vs_1k = %.2f (goal <= 1.5)\n", large.scrollToEndMs / small.scrollToEndMs);
    std::fflush(stdout);

    const SortFigures sort = measureSort(100000);
    std::printf("grid.sort_100k_ms = %.2f\n", sort.gridMs);
    std::printf("std.sort_100k_ms = %.2f\n", sort.stdMs);
    std::printf("grid.sort_vs_std_ratio = %.2f (goal <= 2)\n", sort.gridMs / sort.stdMs);
    std::fflush(stdout);
    const ExportFigures csv = measureExport(100000, "csv");
    std::printf("list.export_csv_100k_ms = %.2f\n", csv.ms);
    std::printf("list.export_csv_100k_bytes = %lld\n", static_cast<long long>(csv.bytes));
    const ExportFigures xlsx = measureExport(100000, "xlsx");
    std::printf("list.export_xlsx_100k_ms = %.2f\n", xlsx.ms);
    std::printf("list.export_xlsx_100k_bytes = %lld\n", static_cast<long long>(xlsx.bytes));
    return 0;
}
