// Helpers the screen's checks share (the checks themselves are TfrmInvoice's members,
// declared in frm_invoice.h).
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace cot {

// Gives the control the input focus when it can take it now (shown and enabled).
void focusOn(QWidget* control);

}  // namespace cot
