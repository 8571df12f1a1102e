// Qt's own dialogs speak Brazilian Portuguese once the host has installed its translations.
#include "app/qt_translations.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Installs the host's translations for one test and takes them away afterwards, so the other
// tests of this binary keep Qt's defaults.
class QtTranslations : public ::testing::Test {
protected:
    // Remembers the translators the application already owns, so that TearDown can tell them from
    // those the install adds.
    void SetUp() override {
        before_ = QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
        app::installQtTranslations();
    }
    void TearDown() override {
        // The search covers direct children of the application, the same set SetUp recorded. What
        // was there before stays; the rest is uninstalled and then deleted.
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            if (before_.contains(t)) continue;
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        // The default locale belongs to the whole process, so it has to be put back as well as the
        // translators.
        QLocale::setDefault(QLocale::c());
    }
    QList<QTranslator*> before_;
};

TEST_F(QtTranslations, DefaultLocaleIsBrazilianPortuguese) {
    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
    // The month's short name, with its dot, comes from Qt's locale data and not from a translation
    // catalogue.
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 18), QStringLiteral("d MMM")), QStringLiteral("18 dez."));
}

TEST_F(QtTranslations, FileDialogTextsAreTranslated) {
    // The texts below are looked up in this catalogue file, so without it they would stay in
    // English and the test is skipped.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pt_BR.qm")))
        GTEST_SKIP() << "Qt's pt_BR catalogue is not installed (scripts/setup installs it)";
    QFileSystemModel model;
    // Section 0 is the name column and section 3 the modification date.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nome"));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Data de modificação"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Salvar como"));
}

TEST_F(QtTranslations, FileTypeNamesAreTranslated) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The type name is worked out from the file information, so the path must be a folder that
    // exists.
    EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("Pasta"));
}

}  // namespace
