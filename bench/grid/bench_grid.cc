// Prints how long a grid over the invoice list takes to paint first and to scroll to its
// last row, for 1,000 and 100,000 rows. The figures must not grow with the row count:
// the grid reads the dataset in place and the view only touches visible rows.
#include "bench/data/header_rows.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/db_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <memory>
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
            for (const char* f : {"CDFILIAL", "NRINVOICE", "NMFANTCLIE", "DTINVOICE", "DTVENINVOICE", "DTRECINVOICE",
                                  "NRLANCTONF"})
                grid.addColumn(f, std::string(f) == "CDFILIAL" ? 50 : -1);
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
    std::printf("grid.scroll_to_end_ratio_100k_vs_1k = %.2f (goal <= 1.5)\n",
                large.scrollToEndMs / small.scrollToEndMs);
    return 0;
}
