// Reading a PDF back as a reader would: its text through pdftotext, and its first page as a
// picture through pdftoppm.
#pragma once

#include <string>

namespace reporttest {

// The text of the PDF at `path` in its layout (pages separated by form feeds); fails the
// calling test when pdftotext is missing or fails.
std::string pdfText(const std::string& path);

// Number of pages, as the PDF's reader counts them (form feeds of pdftotext).
int pdfPages(const std::string& text);

// Occurrences of `needle` in `text`.
int occurrences(const std::string& text, const std::string& needle);

}  // namespace reporttest
