/*
 * Gives a widget a background by colour role and lets the role be read back. applyColor stores the
 * role and RGB value as dynamic properties and puts the resolved colour in the palette; colorOf
 * reads only the properties, since two roles may resolve to the same colour.
 */
#include "platform/widgets/color.h"

#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

constexpr const char* kRoleProperty = "platformColorRole";
constexpr const char* kRgbProperty = "platformColorRgb";

}  // namespace

QColor resolveColor(Color c, const QPalette& palette) {
    switch (c.role) {
    case Color::Role::InfoBk: return palette.color(QPalette::ToolTipBase);
    case Color::Role::BtnFace: return palette.color(QPalette::Button);
    case Color::Role::Rgb: return QColor::fromRgb(c.rgb);
    case Color::Role::Window: break;
    }
    return palette.color(QPalette::Base);
}

void applyColor(QWidget* w, Color c) {
    w->setProperty(kRoleProperty, static_cast<int>(c.role));
    w->setProperty(kRgbProperty, static_cast<uint>(c.rgb));
    QPalette p = w->palette();
    // Resolved from the parent's palette because an earlier call may have overwritten the widget's
    // own Base: going from clInfoBk back to clWindow would otherwise keep the info colour.
    const QPalette base = w->parentWidget() ? w->parentWidget()->palette() : QPalette();
    const QColor colour = resolveColor(c, base);
    // Disabled too: a form page disabled as a whole keeps its colour roles.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, colour);
    w->setPalette(p);
}

Color colorOf(const QWidget* w) {
    const QVariant role = w->property(kRoleProperty);
    if (!role.isValid()) return clWindow;
    Color c;
    c.role = static_cast<Color::Role>(role.toInt());
    c.rgb = w->property(kRgbProperty).toUInt();
    return c;
}

}  // namespace platform
