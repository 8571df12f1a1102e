/*
 * Converts shortcuts between a packed integer and Qt key sequences, and builds on that a QAction
 * whose caption, shortcut and hint are set through plain strings and numbers. The integer keeps
 * the key code in its low byte and the modifiers in higher bits, so each direction translates the
 * key and the modifiers separately. Choosing the item and calling Click both end in OnClick, run
 * inside the guard.
 */
#include "platform/widgets/menu.h"

namespace platform {
namespace {

constexpr int kShift = 0x2000;
constexpr int kCtrl = 0x4000;
constexpr int kAlt = 0x8000;

// Classic virtual-key codes that differ from Qt's key numbers.
int qtKey(int vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
    // The range covers 24 codes, F1 to F24: 0x74 gives Key_F1 + 4, which is F5.
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    default: return 0;
    }
}

int classicKey(int key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
    // Searches qtKey backwards instead of keeping a second table, so a key added to its switch
    // works in both directions.
    for (int vk = 1; vk < 0x100; ++vk)
        if (qtKey(vk) == key) return vk;
    return 0;
}

}  // namespace

QKeySequence shortCutFromValue(int value) {
    // 16460 is 0x404C: the low byte 0x4C is 'L' and the 0x4000 bit is Ctrl, giving Ctrl+L.
    const int key = qtKey(value & 0xFF);
    if (!key) return {};
    int mods = 0;
    if (value & kShift) mods |= Qt::SHIFT;
    if (value & kCtrl) mods |= Qt::CTRL;
    if (value & kAlt) mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

int shortCutValue(const QKeySequence& seq) {
    if (seq.isEmpty()) return 0;
    // Only the first chord of a sequence fits the integer; later chords are dropped.
    const QKeyCombination combo = seq[0];
    const int vk = classicKey(combo.key());
    if (!vk) return 0;
    const Qt::KeyboardModifiers m = combo.keyboardModifiers();
    return vk | (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kCtrl : 0) |
           (m & Qt::AltModifier ? kAlt : 0);
}

TMenuItem::TMenuItem(QObject* parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, [this] {
        // OnClick is tested when the action fires, so it may be assigned after construction.
        if (OnClick) guard(OnClick);
    });
}

TMenuItem::TMenuItem(const std::string& caption, QObject* parent) : TMenuItem(parent) { setCaption(caption); }

// A separator keeps no text: styles draw a separator that has text as a section title.
void TMenuItem::setCaption(const std::string& caption) {
    // The separator flag must be set first, because the next line chooses the text by it.
    setSeparator(caption == "-");
    setText(isSeparator() ? QString() : QString::fromStdString(caption));
}

std::string TMenuItem::Caption() const { return isSeparator() ? "-" : text().toStdString(); }

void TMenuItem::setShortCut(int value) { setShortcut(shortCutFromValue(value)); }

int TMenuItem::ShortCut() const { return shortCutValue(shortcut()); }

void TMenuItem::setHint(const std::string& hint) {
    setToolTip(QString::fromStdString(hint));
    setStatusTip(QString::fromStdString(hint));
}

// Reads the status tip because QAction derives a tool tip from the text when none was set.
std::string TMenuItem::Hint() const { return statusTip().toStdString(); }

void TMenuItem::Click() {
    // Calls the handler directly, so QAction::triggered is not emitted and other slots connected
    // to it do not run.
    if (isEnabled() && OnClick) guard(OnClick);
}

}  // namespace platform
