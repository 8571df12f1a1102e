/*
 * Turns a report code into a laid-out document, then previews it or writes it as a PDF. Both
 * outputs go through Prepare, which loads the definition, collects the parameters from the owner's
 * handler and runs the queries. Prepare also leaves the parameter values in lastValues_, from
 * which SaveToPdf builds the suggested file name, so it has to run first.
 */
#include "host/report_designer.h"

#include "host/report_library.h"
#include "host/report_local_data.h"
#include "host/wait_cursor.h"
#include "platform/data/errors.h"
#include "platform/report/report_engine.h"
#include "platform/report/report_file.h"
#include "platform/report/report_render.h"
#include "platform/widgets/dialogs.h"

#include <QDir>

#include <cctype>

namespace host {

// With no handler set, the list goes back as it was built from the names and the report goes on.
TReportParams TReportDesigner::RequestParams(const std::vector<std::string>& names, bool& cancelled) {
    TReportParams params(names);
    cancelled = false;
    if (BeforeGetQueryParams) BeforeGetQueryParams(params, cancelled);
    return params;
}

platform::report::Document TReportDesigner::Prepare() {
    const platform::report::ReportDefinition def = platform::report::loadReportFile(reportFilePath(ReportName));
    if (def.code != ReportName)
        throw platform::Error("O arquivo do relatório " + ReportName + " contém o relatório " + def.code + ".");
    bool cancelled = false;
    const TReportParams params = RequestParams(def.parameters, cancelled);
    // Leaves before lastValues_ is cleared, so a cancelled request keeps the values of the
    // previous run.
    if (cancelled) throw platform::Abort();
    platform::report::ParamValues values;
    lastValues_.clear();
    for (const TReportParam& p : params.Items()) {
        values.emplace_back(p.Name(), p.AsString());
        lastValues_.push_back(p.AsString());
    }
    // Starts only after the handler has returned, so the wait cursor covers the queries and layout
    // and not the handler's own dialogs.
    WaitCursor wait;
    LocalReportData data;
    for (const auto& [name, xml] : Documents) data.setDocument(name, xml);
    return platform::report::runReport(def, values, data, hostReportFormatters());
}

void TReportDesigner::Preview() {
    const platform::report::Document doc = Prepare();
    platform::dialogs().printPreview(
        {doc.title.toStdString(), [&doc](QPagedPaintDevice& device) { platform::report::renderDocument(doc, device); }});
}

std::string TReportDesigner::SaveToPdf() {
    const platform::report::Document doc = Prepare();
    // Without a hint, report R10 with the values "01/02/2027" and "" suggests R10-01_02_2027:
    // empty values are skipped and other characters become underscores. With a hint, only the hint
    // is used, cleaned the same way.
    std::string name = FileNameHint.empty() ? ReportName : std::string();
    for (const std::string& v : FileNameHint.empty() ? lastValues_ : std::vector<std::string>{FileNameHint}) {
        if (v.empty()) continue;
        if (!name.empty()) name += '-';
        for (char c : v) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    }
    const std::string suggested = QDir::home().filePath(QString::fromStdString(name + ".pdf")).toStdString();
    std::string path = platform::dialogs().saveFileName({"Salvar relatório em PDF", suggested, "PDF (*.pdf)"});
    if (path.empty()) return path;
    // The length test comes first because size() - 4 would wrap around on a shorter path. An
    // ending such as ".PDF" is accepted as it is.
    if (path.size() < 4 || QString::fromStdString(path.substr(path.size() - 4)).toLower() != ".pdf") path += ".pdf";
    platform::report::writePdf(doc, path);
    platform::dialogs().information("Relatório gravado em " + path + ".");
    return path;
}

}  // namespace host
