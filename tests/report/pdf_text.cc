/*
 * Runs pdftotext on a PDF and counts pages and phrases in the text it returns.
 */
#include "tests/report/pdf_text.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace reporttest {

std::string pdfText(const std::string& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(path), QStringLiteral("-")});
    // The wait also fails when the program could not be started, so a missing pdftotext ends up
    // here.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput().toStdString();
}

int pdfPages(const std::string& text) {
    int pages = 0;
    for (char c : text) pages += c == '\f';
    return pages;
}

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes behind each hit, so matches never overlap: "aa" occurs once in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace reporttest
