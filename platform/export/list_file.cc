/*
 * Saves a list through a QSaveFile, which collects the bytes beside the target and replaces it on
 * commit. saveList settles the format from the path before any file is touched. CSV pieces flow
 * straight from writeCsv into a Target; a workbook is first built in a scratch folder and then
 * copied through a Target in chunks. Both ways count only once commit is reached: a cancel or an
 * exception before it ends in Target's destructor, which drops the new bytes.
 */
#include "platform/export/list_file.h"

#include "platform/export/csv_writer.h"
#include "platform/export/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace platform {
namespace {

constexpr qint64 kCopyChunk = qint64{256} * 1024;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Error("Não foi possível exportar a lista para " + path + ": " + why + ".");
}

// A bare file name resolves against the current folder, so the message still names a full path.
std::string folderOf(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdString();
}

// Why the file could not be opened for writing, as far as the folder tells.
std::string whyNotCreated(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // The order matters: a missing folder would also fail the two tests after it and get the wrong
    // reason.
    if (!folder.exists()) return "a pasta " + folderOf(path) + " não existe";
    if (!folder.isDir()) return folderOf(path) + " não é uma pasta";
    if (!folder.isWritable()) return "sem permissão para gravar na pasta " + folderOf(path);
    if (QFileInfo(path).isDir()) return "já existe uma pasta com esse nome";
    if (QFileInfo::exists(path) && !QFileInfo(path).isWritable()) return "o arquivo existente não pode ser alterado";
    return "o arquivo não pôde ser criado";
}

// Holds the pending file from open to commit. committed_ tells the destructor that nothing is left
// to cancel: commit sets it, and so does failWriting, which has cancelled by itself.
class Target {
public:
    explicit Target(const std::string& path) : path_(path), file_(QString::fromStdString(path)) {
        if (!file_.open(QIODevice::WriteOnly)) fail(path_, whyNotCreated(file_.fileName()));
    }
    ~Target() {
        if (!committed_) file_.cancelWriting();
    }
    void write(std::string_view bytes) {
        if (file_.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) failWriting();
    }
    void commit() {
        // Set before the call, so the destructor leaves the file alone whether the commit succeeds
        // or fails.
        committed_ = true;
        if (!file_.commit()) failWriting();
    }

private:
    [[noreturn]] void failWriting() {
        file_.cancelWriting();
        committed_ = true;
        fail(path_, "a gravação falhou (disco cheio ou dispositivo indisponível); nenhum arquivo foi gravado");
    }
    std::string path_;
    QSaveFile file_;
    bool committed_ = false;
};

bool saveCsv(const ShownTable& table, const std::string& path, const ProgressFn& progress) {
    Target target(path);
    if (!writeCsv(
            table, [&](std::string_view bytes) { target.write(bytes); }, progress))
        return false;
    target.commit();
    return true;
}

// libxlsxwriter writes to a file name of its own: a scratch folder, then copied into place.
bool saveXlsx(const ShownTable& table, const std::string& path, std::string_view sheetName, const ProgressFn& progress) {
    // Opened before the workbook is built, so a missing folder or permission is reported at once
    // and not after all rows were written.
    Target target(path);
    QTemporaryDir scratch;
    if (!scratch.isValid()) fail(path, "não foi possível criar a pasta temporária");
    const QString book = scratch.filePath(QStringLiteral("lista.xlsx"));
    try {
        if (!writeXlsx(table, book.toStdString(), sheetName, scratch.path().toStdString(), progress)) return false;
    } catch (const Error& e) {
        fail(path, e.what());
    }
    QFile written(book);
    if (!written.open(QIODevice::ReadOnly)) fail(path, "a planilha gravada na pasta temporária não pôde ser lida");
    QByteArray chunk;
    // read returns an empty array both at the end and on an error, so the error state is checked
    // after the loop; otherwise a half-read workbook would be committed.
    while (!(chunk = written.read(kCopyChunk)).isEmpty())
        target.write(std::string_view(chunk.constData(), std::size_t(chunk.size())));
    if (written.error() != QFileDevice::NoError) fail(path, "a planilha gravada na pasta temporária não pôde ser lida");
    target.commit();
    return true;
}

}  // namespace

std::optional<ListFileFormat> listFileFormatOf(std::string_view path) {
    // suffix() is what follows the last dot: "vendas.2024.CSV" gives csv, and a name without a dot
    // gives an empty suffix and so no format.
    const QString suffix = QFileInfo(QString::fromUtf8(path.data(), qsizetype(path.size()))).suffix().toLower();
    if (suffix == QLatin1String("csv")) return ListFileFormat::Csv;
    if (suffix == QLatin1String("xlsx")) return ListFileFormat::Xlsx;
    return std::nullopt;
}

bool saveList(const ShownTable& table, const std::string& path, std::string_view sheetName, const ProgressFn& progress) {
    const std::optional<ListFileFormat> format = listFileFormatOf(path);
    if (!format) fail(path, "o nome deve terminar em .csv ou .xlsx");
    return *format == ListFileFormat::Csv ? saveCsv(table, path, progress) : saveXlsx(table, path, sheetName, progress);
}

}  // namespace platform
