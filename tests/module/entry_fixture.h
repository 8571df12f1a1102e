// The screen on the demo data with the form page shown and the window active, driven as a
// user drives it: keys typed into the focused control, Tab, Down, Esc, clicks.
#pragma once

#include "tests/module/screen_fixture.h"

#include <QString>

#include <string>

namespace cottest {

class EntryFixture : public ScreenFixture {
protected:
    void SetUp() override;
    // Drops what a test left unsent, so that closing the screen asks nothing.
    void TearDown() override;

    // Starts a new invoice with the toolbar's "Incluir" and shows the form page.
    void startNewInvoice();
    // Fills a header that passes every check, the focus then in the place of shipment.
    void fillValidHeader();

    // Focuses w, selects what it shows and types text over it, key by key.
    void typeInto(QWidget* w, const QString& text);
    // Types into the focused control (a grid's first key opens its cell editor).
    static void type(const QString& text);
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier);
    static QWidget* focused();
    // The name of the focused control ("" when none).
    static std::string focusedName();

    std::string header(const char* field);
    void setHeader(const char* field, const std::string& text);
    std::string item(int row, const char* field);
    std::string message(int row, const char* field);
    // Selects a cell of a grid (as a click on it does) and gives the grid the focus.
    void selectCell(platform::TDBGrid* grid, int row, const char* field);

    // Demo reference data used by the tests.
    static constexpr const char* kBranch = "0001";
    static constexpr const char* kBranchName = "Matriz – São Paulo";
    static constexpr const char* kCompanyName = "Exportadora Vale Verde S.A.";
    static constexpr const char* kProduct = "0100100001";
    static constexpr const char* kProductName = "Café arábica tipo 2 peneira 17/18 – saca 60 kg";
    static constexpr const char* kMessage = "001";

    TfrmInvoice* f = nullptr;
};

}  // namespace cottest
