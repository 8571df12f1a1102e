#include "invoice/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace cot::glyphs {
namespace {

constexpr int kSize = 16;

// Draws the glyph in colour for the normal state and in grey for the disabled one.
QIcon makeIcon(void (*draw)(QPainter&, const QColor& ink, const QColor& fill)) {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(kSize, kSize);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, enabled ? QColor(40, 60, 110) : QColor(150, 150, 150),
             enabled ? QColor(90, 150, 220) : QColor(210, 210, 210));
        p.end();
        icon.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

void drawFunnel(QPainter& p, const QColor& ink, const QColor& fill) {
    QPainterPath path;
    path.moveTo(1.5, 2.5);
    path.lineTo(14.5, 2.5);
    path.lineTo(9.5, 8.5);
    path.lineTo(9.5, 13.5);
    path.lineTo(6.5, 14.5);
    path.lineTo(6.5, 8.5);
    path.closeSubpath();
    p.setPen(QPen(ink, 1));
    p.setBrush(fill);
    p.drawPath(path);
}

void drawNote(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 10, 13));
    for (double y : {4.5, 7.0, 9.5}) p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
    p.setBrush(fill);
    p.drawEllipse(QPointF(11.5, 12.0), 3.0, 3.0);
}

void drawExport(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 10, 13));
    for (double y : {5.5, 9.5}) p.drawLine(QPointF(1.5, y), QPointF(11.5, y));
    p.drawLine(QPointF(6.5, 1.5), QPointF(6.5, 14.5));
    QPainterPath arrow;
    arrow.moveTo(8.5, 9.5);
    arrow.lineTo(12.0, 9.5);
    arrow.lineTo(12.0, 7.0);
    arrow.lineTo(15.5, 11.0);
    arrow.lineTo(12.0, 15.0);
    arrow.lineTo(12.0, 12.5);
    arrow.lineTo(8.5, 12.5);
    arrow.closeSubpath();
    p.setBrush(fill);
    p.drawPath(arrow);
}

void drawXml(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 10, 13));
    p.drawPolyline(QPolygonF({QPointF(5.5, 4.5), QPointF(3.5, 6.5), QPointF(5.5, 8.5)}));
    p.drawPolyline(QPolygonF({QPointF(7.5, 4.5), QPointF(9.5, 6.5), QPointF(7.5, 8.5)}));
    p.setPen(QPen(fill, 2));
    p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 13.0));
    p.drawPolyline(QPolygonF({QPointF(10.0, 11.0), QPointF(12.5, 14.0), QPointF(15.0, 11.0)}));
}

void drawClock(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    p.setBrush(fill);
    p.drawEllipse(QPointF(8.0, 8.0), 6.5, 6.5);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(8.0, 8.0), QPointF(8.0, 3.5));
    p.drawLine(QPointF(8.0, 8.0), QPointF(11.0, 9.5));
}

void drawDanfe(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (double x : {4.0, 5.5, 6.5, 8.5, 9.5, 11.0}) p.drawRect(QRectF(x, 3.0, x == 6.5 || x == 9.5 ? 0.6 : 1.0, 4.5));
    p.setPen(QPen(fill, 1));
    for (double y : {9.5, 12.0}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
}

}  // namespace

QIcon filterIcon() { return makeIcon(drawFunnel); }
QIcon fiscalNoteIcon() { return makeIcon(drawNote); }
QIcon exportIcon() { return makeIcon(drawExport); }
QIcon noteXmlIcon() { return makeIcon(drawXml); }
QIcon historyIcon() { return makeIcon(drawClock); }
QIcon danfeIcon() { return makeIcon(drawDanfe); }

}  // namespace cot::glyphs
