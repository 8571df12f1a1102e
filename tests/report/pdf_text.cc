/*
 * Runs the Poppler command line tools and zbarimg on a written PDF and returns what they print, so
 * that tests can compare it with plain text searches. pdfText must come first for text checks:
 * pdfPageTexts, pdfPages and occurrences work on its result, not on the file. A tool that does not
 * start, does not end in time or exits with an error adds a test failure and gives an empty text,
 * so the caller goes on running.
 */
#include "tests/report/pdf_text.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace reporttest {

std::string pdfText(const std::string& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(path), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput().toStdString();
}

namespace {

// Runs a tool to its end; its standard output, or a failure of the calling test.
std::string toolOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput().toStdString();
}

}  // namespace

std::vector<std::string> pdfPageTexts(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t start = 0;
    // Text after the last form feed is dropped; pdftotext ends each page with one, so "a\fb\f"
    // gives two pages, the same number as pdfPages.
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
        pages.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

std::string code128OnFirstPage(const std::string& pdf, const std::string& png) {
    std::string prefix = png;
    // pdftoppm adds ".png" to its output name, so "page.png" is passed as "page"; otherwise the
    // file would be page.png.png.
    if (prefix.size() > 4 && prefix.substr(prefix.size() - 4) == ".png") prefix.resize(prefix.size() - 4);
    toolOutput(QStringLiteral("pdftoppm"), {"-r", "300", "-f", "1", "-l", "1", "-singlefile", "-png",
                                            QString::fromStdString(pdf), QString::fromStdString(prefix)});
    // The order counts: all symbologies are turned off first, then Code 128 alone is turned on.
    return toolOutput(QStringLiteral("zbarimg"),
                      {"--raw", "-q", "-Sdisable", "-Scode128.enable", QString::fromStdString(prefix + ".png")});
}

int pdfPages(const std::string& text) {
    int pages = 0;
    for (char c : text) pages += c == '\f';
    return pages;
}

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Moves on by the needle's length, so matches do not overlap. The needle must not be empty, or
    // the position would never advance.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace reporttest
