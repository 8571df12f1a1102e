// Edit masks. The mask language is Qt's input-mask language (9 digit required, 0 digit
// optional, A/a letter, N/n letter or digit, X/x any, > < ! case, \ escape, other
// characters literal), followed by two optional sections separated by ';':
//   mask[;S[;B]]   S = 1 (default): literals are part of the stored value; 0: the stored
//                  value holds only the typed characters. B: the blank character shown in
//                  unfilled positions (default a space).
// Examples: "99.999.999/9999-99;0" shows "46843485000186" as "46.843.485/0001-86".
#pragma once

#include "platform/widgets/export.h"

#include <string>
#include <string_view>

namespace platform {

// The value shown through the mask. An empty value gives "". A value the mask cannot hold
// whole (wrong kinds of characters, too long) is returned unchanged, so that nothing is
// hidden or lost when it is edited. Needs a QApplication (uses Qt's mask engine).
PLATFORM_WIDGETS_EXPORT std::string FormatMaskText(std::string_view mask, std::string_view value);

// The value to store for a text typed through the mask: with literals or without, per the
// mask's S section; blanks of unfilled positions are dropped.
PLATFORM_WIDGETS_EXPORT std::string maskedValue(std::string_view mask, std::string_view text);

// The Qt input mask (mask;blank) of a platform mask, for QLineEdit::setInputMask.
PLATFORM_WIDGETS_EXPORT std::string qtInputMask(std::string_view mask);

}  // namespace platform
