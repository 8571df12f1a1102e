// Prints how long a grid over the invoice list takes to paint first and to scroll to its
// last row, for 1,000 and 100,000 rows. The figures must not grow with the row count:
// the grid reads the dataset in place and the view only touches visible rows.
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

FieldDefs listFields() {
    return {
        {"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""},
        {"NRINVOICE", FieldType::Text, 10, "Nº Invoice", false, false, ""},
        {"NMFANTCLIE", FieldType::Text, 50, "Cliente", false, false, ""},
        {"DTINVOICE", FieldType::Date, 0, "Data Emissão", false, false, ""},
        {"DTVENINVOICE", FieldType::Date, 0, "Data Venc.", false, false, ""},
        {"DTRECINVOICE", FieldType::Date, 0, "Data Receb.", false, false, ""},
        {"NRLANCTONF", FieldType::Text, 10, "Nº Nota Fiscal", false, false, ""},
        {"VRTOTAL", FieldType::Float, 0, "", false, false, ""},
    };
}

std::unique_ptr<ClientDataSet> makeList(int rows) {
    PacketBuilder b(listFields());
    b.reserve(static_cast<std::size_t>(rows));
    const Date base = makeDate(2024, 1, 1);
    for (int i = 0; i < rows; ++i) {
        b.addRow();
        b.setText(0, std::to_string(1000 + i % 7));
        b.setText(1, std::to_string(i + 1));
        b.setText(2, "Cliente exportador número " + std::to_string(i % 997));
        b.setDate(3, Date{base.days + i % 365});
        b.setDate(4, Date{base.days + i % 365 + 30});
        if (i % 3 == 0) b.setDate(5, Date{base.days + i % 365 + 40});
        if (i % 5 == 0) b.setText(6, std::to_string(5000 + i));
        b.setFloat(7, 1000.0 + i * 0.25);
    }
    auto ds = std::make_unique<ClientDataSet>("cdsInvoice");
    ds->setFieldDefs(listFields());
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
