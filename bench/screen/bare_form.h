// The least Qt itself needs to show an invoice becoming current: a plain form with the
// screen's line edits and grids (plain QLineEdits and QTableViews over a minimal table
// model) at the same places and sizes, with the same fonts, palettes and texts, in a main
// window and MDI area of the screen's sizes, painted offscreen the way the screen is.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace benchscreen {

// What a form shows: the texts of its visible line edits in order, and per grid its cells.
struct ShownTexts {
    struct Table {
        int rows = 0;
        int columns = 0;
        std::vector<QString> cells;  // row by row
        int currentRow = -1;
    };
    std::vector<QString> edits;
    std::vector<Table> tables;
};

// The line edits and grids of `form` a user sees, in the order bareForm mirrors them.
ShownTexts shownTexts(QWidget& form);

class BareForm {
public:
    // Mirrors the visible line edits and grids of `form` (an MDI child of a main window).
    explicit BareForm(QWidget& form);
    ~BareForm();
    BareForm(const BareForm&) = delete;
    BareForm& operator=(const BareForm&) = delete;

    // Shows `texts` (taken from the screen by shownTexts); painting happens when events run.
    void show(const ShownTexts& texts);
    int editCount() const;
    int tableCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace benchscreen
