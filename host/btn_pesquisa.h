// TBtnPesquisa: the lookup button tied to an edit. A click reopens the query behind its
// data source (when it is a TADOIBQuery's), shows EmptyError when there is no row, else
// opens the single pick list titled Title; after a pick, OnAfterPesq runs with the list
// standing on the picked row, then the focus moves into the associated edit.
#pragma once

#include "host/host_export.h"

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

    QWidget* Associate = nullptr;                 // the edit (or control) it serves
    platform::DataSource* DataSource = nullptr;   // the pick list's rows
    std::string Title;                            // title of the pick list
    std::string EmptyError;                       // shown when the list has no row

    // Runs after a pick, the list standing on the picked row.
    std::function<void(TBtnPesquisa& sender)> OnAfterPesq;
    // When set, a click runs only this handler (e.g. a multi pick of its own).
    std::function<void(TBtnPesquisa& sender)> OnClick;

    // What a click does (through the handler guard); public for tests and key shortcuts.
    void Execute();
};

}  // namespace host
