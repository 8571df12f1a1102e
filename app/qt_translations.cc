/*
 * Makes Brazilian Portuguese the default locale and installs up to two translators: Qt's own
 * catalogue, if it can be loaded, and a small table in code for file type names.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

namespace {

// The file type names the file dialog shows in its "Tipo" column; Qt's pt_BR catalogue has no
// entries for their context.
class FileTypeNames : public QTranslator {
public:
    using QTranslator::QTranslator;

    // No catalogue is loaded into this translator, so the base class would report it as empty.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        // A null string makes Qt go on to the next translator, so other texts still reach the
        // catalogue.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || sourceText == nullptr) return {};
        const QByteArray source(sourceText);
        if (source == "Folder") return QStringLiteral("Pasta");
        if (source == "File") return QStringLiteral("Arquivo");
        if (source == "Drive") return QStringLiteral("Unidade");
        if (source == "%1 File") return QStringLiteral("Arquivo %1");
        if (source == "Alias" || source == "Shortcut") return QStringLiteral("Atalho");
        return {};
    }
};

}  // namespace

void installQtTranslations() {
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(brazil, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else delete translator;
    // Qt asks the translator installed last first, so this one comes before the catalogue. The
    // application object is the parent of both and must exist by now.
    QCoreApplication::installTranslator(new FileTypeNames(QCoreApplication::instance()));
}

}  // namespace app
