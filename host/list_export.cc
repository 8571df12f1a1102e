/*
 * Exports a grid's rows to a file the user picks. ExportarLista ties shownColumnsOf's column list
 * to the grid's dataset in a ShownTable, lets platform::saveList write that table while a progress
 * window runs, and ends with a message for either outcome. It returns silently when the dataset is
 * missing or closed, or when no path was chosen.
 */
#include "host/list_export.h"

#include "platform/data/text_format.h"
#include "platform/export/list_file.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace host {

const char* const kListFileFilters = "Planilha CSV (*.csv);;Pasta de trabalho do Excel (*.xlsx)";

std::vector<platform::ShownColumn> shownColumnsOf(const platform::TDBGrid& grid) {
    std::vector<platform::ShownColumn> columns;
    const platform::DataSetModel* model = grid.dataModel();
    for (int c = 0; c < model->columnCount(); ++c) {
        const platform::Field* f = model->fieldOfColumn(c);
        // A model column with no field behind it is left out, so positions in the result can
        // differ from c; title and width are still read by c.
        if (!f) continue;
        columns.push_back({f->FieldName(), model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                           grid.columnWidth(c)});
    }
    return columns;
}

void ExportarLista(platform::TDBGrid& grid, const std::string& suggestedName, const std::string& sheetName) {
    platform::ClientDataSet* ds = grid.dataSet();
    if (!ds || !ds->Active()) return;
    // Comes before the table is built, so that a value still in the cell editor reaches the
    // dataset first.
    grid.commitEditor();
    // A bare name is offered in the user's documents folder.
    QString suggested = QString::fromStdString(suggestedName);
    if (QFileInfo(suggested).isRelative()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        suggested = QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).filePath(suggested);
    }
    const std::string path =
        platform::dialogs().saveFileName({"Exportar lista", suggested.toStdString(), kListFileFilters});
    if (path.empty()) return;
    const platform::ShownTable table(*ds, shownColumnsOf(grid));
    const std::string fileName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    // Declared outside the block because the block's end destroys the progress window, before
    // either message opens.
    bool saved = false;
    {
        const std::unique_ptr<platform::Progress> progress =
            platform::dialogs().beginProgress({"Exportar lista", "Gravando " + fileName + "...", true});
        // The callback hands progress->report's answer back to saveList, which is how a cancel
        // reaches the writer.
        saved = platform::saveList(table, path, sheetName,
                                   [&](std::size_t done, std::size_t total) { return progress->report(done, total); });
    }
    if (!saved) {
        platform::dialogs().information("Exportação cancelada: o arquivo " + fileName + " não foi gravado.");
        return;
    }
    const int rows = table.rowCount();
    platform::dialogs().information("Lista exportada para " + path + " (" + platform::formatFloat("###,###,##0", rows) +
                                    (rows == 1 ? " linha)." : " linhas)."));
}

}  // namespace host
