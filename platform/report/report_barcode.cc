/*
 * Turns a string of digits into Code 128 C bar rectangles with libzint and fits them to the
 * caller's box. The digits are checked first, then encoded, then the symbol's width is compared
 * with what pure set C must give, and only then are the bars placed. A failure on the way raises
 * Error, so the caller never gets part of a barcode.
 */
#include "platform/report/report_barcode.h"

#include "platform/data/errors.h"

#include <zint.h>

#include <memory>

namespace platform::report {

namespace {

constexpr int kQuietModules = 10;
constexpr int kModulesPerSymbol = 11;  // every Code 128 symbol but the stop (13)

using Symbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

}  // namespace

std::vector<QRectF> code128cBars(const std::string& digits, const QRectF& box) {
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (!allDigits || digits.size() % 2 != 0)
        throw Error("O código de barras Code 128 C aceita só um número par de dígitos; recebeu \"" + digits + "\".");
    // Freed on the throwing paths too. The vector read below belongs to this symbol, so it must
    // live until the bars are copied.
    Symbol symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) throw Error("Não foi possível criar o código de barras.");
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->height = 50;
    const auto* data = reinterpret_cast<const unsigned char*>(digits.data());
    if (ZBarcode_Encode_and_Buffer_Vector(symbol.get(), data, static_cast<int>(digits.size()), 0) >= ZINT_ERROR ||
        !symbol->vector)
        throw Error(std::string("O código de barras não pôde ser gerado: ") + symbol->errtxt);
    // Start C, a symbol per digit pair, the check symbol and the stop: anything else means
    // the encoder left set C.
    const int expected = kModulesPerSymbol * (static_cast<int>(digits.size()) / 2 + 2) + 13;
    // For 44 digits: 11 * (22 + 2) + 13 = 277 modules.
    if (symbol->width != expected) throw Error("O código de barras não saiu em Code 128 C.");

    const zint_vector& v = *symbol->vector;
    // 277 modules plus the quiet zones make 297, so a box 594 wide has modules of 2 and its first
    // bar 20 from the left.
    const double modules = symbol->width + 2 * kQuietModules;
    const double module = box.width() / modules;
    const double scale = module * symbol->width / v.width;  // zint's units to the box's
    std::vector<QRectF> bars;
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next)
        bars.emplace_back(box.left() + kQuietModules * module + r->x * scale, box.top(), r->width * scale, box.height());
    return bars;
}

}  // namespace platform::report
