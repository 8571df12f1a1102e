/*
 * Maps a report code to the path of its JSON file, checking the code's form before the disk is
 * touched and the file's existence before the path is returned.
 */
#include "host/report_library.h"

#include "platform/data/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace host {

std::string reportsFolder() {
    // A variable that is set but empty counts as unset, and a relative folder is resolved against
    // the working directory.
    const QByteArray configured = qgetenv("INVOICE_REPORTS_DIR");
    if (!configured.isEmpty()) return QDir(QString::fromLocal8Bit(configured)).absolutePath().toStdString();
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/invoice/reports"))
        .absolutePath()
        .toStdString();
}

std::string reportFilePath(const std::string& code) {
    // A report code is a plain name: nothing in it may lead out of the reports folder.
    const bool plain =
        !code.empty() && code.size() <= 64 &&
        code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos;
    // Dots and slashes are outside the accepted set, so "../x" stops here, as do an empty code and
    // one over 64 characters.
    if (!plain) throw platform::Error("O código de relatório \"" + code + "\" não é válido.");
    const QString path = QDir(QString::fromStdString(reportsFolder())).filePath(QString::fromStdString(code) + ".json");
    if (!QFileInfo(path).isFile())
        throw platform::Error("O relatório " + code + " não foi encontrado (falta o arquivo " + path.toStdString() + ").");
    return path.toStdString();
}

}  // namespace host
