// Colour roles of edits and grids: clInfoBk (the info-tip background) marks what the user
// fills, clBtnFace a disabled edit that only shows a name, clWindow the default window
// colour; any RGB colour is allowed too.
#pragma once

#include "platform/widgets/export.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace platform {

struct Color {
    enum class Role { Window, InfoBk, BtnFace, Rgb };
    Role role = Role::Window;
    QRgb rgb = 0;  // Role::Rgb only

    static constexpr Color fromRgb(int r, int g, int b) { return Color{Role::Rgb, qRgb(r, g, b)}; }
    friend bool operator==(const Color& a, const Color& b) {
        return a.role == b.role && (a.role != Role::Rgb || a.rgb == b.rgb);
    }
};

inline constexpr Color clWindow{Color::Role::Window, 0};
inline constexpr Color clInfoBk{Color::Role::InfoBk, 0};
inline constexpr Color clBtnFace{Color::Role::BtnFace, 0};

// The concrete colour of a role in a palette.
PLATFORM_WIDGETS_EXPORT QColor resolveColor(Color c, const QPalette& palette);

// Paints the widget's background (its Base role, used by edits and item views) in c and
// remembers the role; colorOf reads it back (clWindow when never set).
PLATFORM_WIDGETS_EXPORT void applyColor(QWidget* w, Color c);
PLATFORM_WIDGETS_EXPORT Color colorOf(const QWidget* w);

}  // namespace platform
