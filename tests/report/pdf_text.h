// Reading a PDF back as a reader would: its text through pdftotext, and its first page as a
// picture through pdftoppm.
#pragma once

#include <string>
#include <vector>

namespace reporttest {

// The text of the PDF at `path` in its layout (pages separated by form feeds); fails the
// calling test when pdftotext is missing or fails.
std::string pdfText(const std::string& path);

// Number of pages, as the PDF's reader counts them (form feeds of pdftotext).
int pdfPages(const std::string& text);

// The text of each page (pdftotext's pages, split at its form feeds).
std::vector<std::string> pdfPageTexts(const std::string& text);

// The first page rendered at 300 dpi by pdftoppm into `png`, and every Code 128 symbol
// zbarimg reads on it, one per line; fails the calling test when a tool is missing or fails.
std::string code128OnFirstPage(const std::string& pdf, const std::string& png);

// Occurrences of `needle` in `text`.
int occurrences(const std::string& text, const std::string& needle);

}  // namespace reporttest
