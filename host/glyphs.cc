/*
 * Draws 16x16 icons in code on a transparent pixmap. icon() makes the canvas, lets draw() paint
 * the shape chosen by the enum value, and wraps the result in a QIcon. Nothing is cached, so each
 * call paints anew. As QPixmap is used, a QGuiApplication must exist first.
 */
#include "host/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace host::glyphs {
namespace {

QPixmap canvas() {
    QPixmap pm(16, 16);
    // A new QPixmap has undefined content, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    return pm;
}

// Coordinates are pixels of the 16x16 canvas. With antialiasing, a 1-wide line is sharp when
// centred on a half: an edge at x = 3.5 covers exactly pixel 3, from 3 to 4.
void draw(QPainter& p, Glyph g) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40), blue(30, 90, 180), green(20, 140, 40), red(190, 30, 30);
    switch (g) {
    case Glyph::App:
        p.setPen(QPen(blue.darker(130), 1));
        p.setBrush(blue);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        p.setPen(QPen(Qt::white, 1.5));
        for (int y : {5, 8, 11}) p.drawLine(QPointF(4, y), QPointF(12, y));
        break;
    case Glyph::Search:
    case Glyph::Find:
        // Both glyphs share one shape and differ only in pen colour.
        p.setPen(QPen(g == Glyph::Find ? blue : ink, 2));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.drawLine(QPointF(9, 9), QPointF(14, 14));
        break;
    case Glyph::New:
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setPen(QPen(green, 2));
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    case Glyph::Edit:
        p.setPen(QPen(blue, 2.5));
        p.drawLine(QPointF(3, 13), QPointF(12, 4));
        p.setPen(QPen(ink, 1));
        p.drawLine(QPointF(2, 14), QPointF(4, 14));
        break;
    case Glyph::Delete:
        p.setPen(QPen(red, 2.5));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
        break;
    case Glyph::View:
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
        // The outer ellipse was drawn with the painter's default empty brush; the fill set here
        // affects only the inner one. Both are centred on (8, 8).
        p.setBrush(blue);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case Glyph::Copy:
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.drawRect(QRectF(5.5, 4.5, 8, 10));
        break;
    case Glyph::Confirm: {
        p.setPen(QPen(green, 2.5));
        QPainterPath path(QPointF(2, 8));
        path.lineTo(6, 12);
        path.lineTo(14, 3);
        p.drawPath(path);
        break;
    }
    case Glyph::Cancel:
        p.setPen(QPen(red, 2));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
        break;
    case Glyph::Print:
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        // Drawn after the grey body, so the white sheets cover its edges where they overlap.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    case Glyph::Help:
        p.setPen(QPen(blue, 1.5));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8, QFont::Bold));
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    case Glyph::Close:
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(200, 170, 120));
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setBrush(ink);
        p.drawEllipse(QRectF(9, 7, 2, 2));
        break;
    }
}

}  // namespace

QIcon icon(Glyph g) {
    QPixmap pm = canvas();
    {
        // The inner scope ends the painter before the pixmap is copied into the icon; a pixmap
        // shouldn't be copied while it is being painted on.
        QPainter p(&pm);
        draw(p, g);
    }
    return QIcon(pm);
}

}  // namespace host::glyphs
