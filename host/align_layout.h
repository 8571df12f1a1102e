// AlignLayout: children placed by alignment, as forms are designed here: top-aligned and
// bottom-aligned children stacked along the edges in the order they were added, keeping
// their heights; the client-aligned child fills what is left. Used by the base forms for
// their frame and available to the screens for their pages.
#pragma once

#include "host/host_export.h"

#include <QLayout>
#include <QList>

namespace host {

enum TAlign { alTop, alBottom, alClient };

class HOST_EXPORT AlignLayout : public QLayout {
    Q_OBJECT
public:
    explicit AlignLayout(QWidget* parent = nullptr);
    ~AlignLayout() override;

    // Adds `w` (reparented to the layout's widget) with its alignment. Top and bottom
    // children keep the height they have when added (or later get by setFixedHeight).
    void add(QWidget* w, TAlign align);

    void addItem(QLayoutItem* item) override;  // treated as client-aligned
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& r) override;

private:
    struct Entry {
        QLayoutItem* item;
        TAlign align;
        int height;
    };
    QList<Entry> entries_;
};

}  // namespace host
