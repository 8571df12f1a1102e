// TBtnPesquisa: the lookup button tied to an edit. A click reopens the query behind its
// data source (when it is a TADOIBQuery's), shows EmptyError when there is no row, else
// opens the single pick list titled Title; after a pick, OnAfterPesq runs with the list
// standing on the picked row, then the focus moves into the associated edit. The button
// takes no focus: Ctrl+Enter in the associated control clicks it (while it is enabled),
// the key the grids' lookup columns use.
#pragma once

#include "host/host_export.h"

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <string>

namespace platform {
class DataSource;
}

namespace host {

class HOST_EXPORT TBtnPesquisa : public QToolButton {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr);

    // The edit (or control) it serves.
    void setAssociate(QWidget* control);
    QWidget* Associate() const { return associate_; }
    platform::DataSource* DataSource = nullptr;  // the pick list's rows
    std::string Title;  // title of the pick list
    std::string EmptyError;  // shown when the list has no row

    // Runs after a pick, the list standing on the picked row.
    std::function<void(TBtnPesquisa& sender)> OnAfterPesq;
    // When set, a click runs only this handler (e.g. a multi pick of its own).
    std::function<void(TBtnPesquisa& sender)> OnClick;

    // What a click does (through the handler guard); public for tests and key shortcuts.
    void Execute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> associate_;
};

}  // namespace host
