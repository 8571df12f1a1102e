/*
 * Paints small toolbar icons with QPainter instead of loading images. Each public function hands
 * one draw routine to makeIcon, which runs it twice on a fresh transparent pixmap, once per colour
 * pair, and collects both results in one QIcon. The routines share no state except what they leave
 * on the painter: pen and brush set by one step stay in force for the next, so the order of the
 * calls decides colours and what covers what. Pixmaps need a running QGuiApplication, so no icon
 * can be built before it exists.
 */
#include "invoice/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace cot::glyphs {
namespace {

// The draw routines use fixed coordinates on this 16 by 16 grid and do not scale, so a larger size
// alone would leave the drawings in the top left corner. Many coordinates end in .5 because a pen
// 1 wide centred on 2.5 covers exactly the pixel from 2 to 3 and stays sharp under antialiasing.
constexpr int kSize = 16;

// Draws the glyph in colour for the normal state and in grey for the disabled one.
QIcon makeIcon(void (*draw)(QPainter&, const QColor& ink, const QColor& fill)) {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(kSize, kSize);
        // A new QPixmap holds undefined pixels until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, enabled ? QColor(40, 60, 110) : QColor(150, 150, 150),
             enabled ? QColor(90, 150, 220) : QColor(210, 210, 210));
        // Painting ends before the pixmap is handed on, so the icon takes a finished drawing.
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
    // The seal comes last so that it covers the sheet's lower right corner.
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
    // The arrow is made of strokes, not an area, so the fill colour goes into the pen.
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
    // Without an outline the bars keep their exact widths. The two narrow ones touch their left
    // neighbours: 5.5 to 6.5 and 6.5 to 7.1 read as one bar 1.6 wide, which varies the pattern.
    for (double x : {4.0, 5.5, 6.5, 8.5, 9.5, 11.0}) p.drawRect(QRectF(x, 3.0, x == 6.5 || x == 9.5 ? 0.6 : 1.0, 4.5));
    p.setPen(QPen(fill, 1));
    for (double y : {9.5, 12.0}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
}

// Leaves a 1 wide ink pen and a white brush on the painter. The transmit, consult and correction
// glyphs draw on with that pen, so a change here reaches their outlines too.
void drawSheet(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 10, 13));
}

void drawTransmit(QPainter& p, const QColor& ink, const QColor& fill) {
    drawSheet(p, ink);
    QPainterPath arrow;
    arrow.moveTo(12.5, 2.0);
    arrow.lineTo(16.0, 6.5);
    arrow.lineTo(14.0, 6.5);
    arrow.lineTo(14.0, 12.5);
    arrow.lineTo(11.0, 12.5);
    arrow.lineTo(11.0, 6.5);
    arrow.lineTo(9.0, 6.5);
    arrow.closeSubpath();
    p.setBrush(fill);
    p.drawPath(arrow);
}

void drawConsult(QPainter& p, const QColor& ink, const QColor& fill) {
    drawSheet(p, ink);
    // The lens is slightly see-through, so the sheet's right edge at 11.5 still shows faintly
    // inside it.
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(8.5, 8.0), 4.0, 4.0);
    p.setPen(QPen(fill, 2.5));
    p.drawLine(QPointF(11.5, 11.0), QPointF(15.0, 14.5));
}

void drawCancelNote(QPainter& p, const QColor& ink, const QColor& fill) {
    drawSheet(p, ink);
    // The routine is not told the state, so it reads it from the ink's brightness, the largest of
    // red, green and blue. The normal ink gives 110 and a red cross; the disabled ink gives 150,
    // which is not below 150, and a grey one. New ink colours in makeIcon must stay on their sides
    // of this limit.
    p.setPen(QPen(ink.value() < 150 ? QColor(190, 30, 30) : fill, 2));
    p.drawLine(QPointF(5.0, 5.0), QPointF(14.5, 14.5));
    p.drawLine(QPointF(14.5, 5.0), QPointF(5.0, 14.5));
}

void drawCorrection(QPainter& p, const QColor& ink, const QColor& fill) {
    drawSheet(p, ink);
    for (double y : {4.5, 7.0}) p.drawLine(QPointF(3.5, y), QPointF(9.5, y));
    QPainterPath pencil;
    pencil.moveTo(6.0, 15.0);
    pencil.lineTo(6.5, 12.0);
    pencil.lineTo(13.5, 5.0);
    pencil.lineTo(16.0, 7.5);
    pencil.lineTo(9.0, 14.5);
    pencil.closeSubpath();
    p.setBrush(fill);
    p.drawPath(pencil);
}

void drawVoid(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1.2));
    // Each upright leans left by 1.5 towards the bottom, from (5.5, 2) to (4, 14) for the first.
    for (double x : {5.5, 10.0}) p.drawLine(QPointF(x, 2.0), QPointF(x - 1.5, 14.0));
    for (double y : {5.5, 10.5}) p.drawLine(QPointF(2.0, y), QPointF(13.0, y));
    p.setPen(QPen(fill, 2));
    p.drawLine(QPointF(1.0, 14.5), QPointF(15.0, 1.5));
}

}  // namespace

QIcon filterIcon() { return makeIcon(drawFunnel); }
QIcon fiscalNoteIcon() { return makeIcon(drawNote); }
QIcon exportIcon() { return makeIcon(drawExport); }
QIcon noteXmlIcon() { return makeIcon(drawXml); }
QIcon historyIcon() { return makeIcon(drawClock); }
QIcon danfeIcon() { return makeIcon(drawDanfe); }
QIcon transmitIcon() { return makeIcon(drawTransmit); }
QIcon consultIcon() { return makeIcon(drawConsult); }
QIcon cancelNoteIcon() { return makeIcon(drawCancelNote); }
QIcon correctionIcon() { return makeIcon(drawCorrection); }
QIcon voidIcon() { return makeIcon(drawVoid); }

}  // namespace cot::glyphs
