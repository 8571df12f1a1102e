#include "host/align_layout.h"

#include <QWidget>
#include <QWidgetItem>

namespace host {

AlignLayout::AlignLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AlignLayout::~AlignLayout() {
    for (const Entry& e : entries_) delete e.item;
}

void AlignLayout::add(QWidget* w, TAlign align) {
    addChildWidget(w);
    entries_.append(Entry{new QWidgetItem(w), align, w->height()});
    invalidate();
}

void AlignLayout::addItem(QLayoutItem* item) { entries_.append(Entry{item, alClient, 0}); }

int AlignLayout::count() const { return int(entries_.size()); }

QLayoutItem* AlignLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AlignLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    return entries_.takeAt(index).item;
}

QSize AlignLayout::sizeHint() const {
    int h = 0, w = 0;
    for (const Entry& e : entries_) {
        const QSize s = e.item->sizeHint();
        w = std::max(w, s.width());
        h += e.align == alClient ? s.height() : e.height;
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize AlignLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int h = 0;
    for (const Entry& e : entries_)
        if (e.align != alClient) h += e.height;
    return QSize(m.left() + m.right(), h + m.top() + m.bottom());
}

void AlignLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    const QRect area = r.marginsRemoved(contentsMargins());
    // QRect::bottom() is the last row inside, so the 1 makes `bottom` exclusive. With an area of
    // 100 rows from 0 it starts at 100, and a bottom entry 20 high is placed at row 80.
    int top = area.top(), bottom = area.bottom() + 1;
    for (Entry& e : entries_) {
        if (QWidget* w = e.item->widget(); w && w->minimumHeight() == w->maximumHeight())
            e.height = w->minimumHeight();  // a fixed height set after adding wins
        if (e.item->isEmpty()) continue;
        if (e.align == alTop) {
            e.item->setGeometry(QRect(area.left(), top, area.width(), e.height));
            top += e.height;
        } else if (e.align == alBottom) {
            bottom -= e.height;
            e.item->setGeometry(QRect(area.left(), bottom, area.width(), e.height));
        }
    }
    // Runs after the first pass because a client entry may be added before an edge entry that
    // still takes space from it.
    for (Entry& e : entries_)
        if (e.align == alClient && !e.item->isEmpty())
            e.item->setGeometry(QRect(area.left(), top, area.width(), std::max(0, bottom - top)));
}

}  // namespace host
