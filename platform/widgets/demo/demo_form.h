// A demo maintenance form: a list page and a form page with header edits, date edits,
// and two editable grids under a splitter, a toolbar, a menu and a navigator.
#pragma once

#include "platform/data/client_dataset.h"
#include "platform/widgets/controls.h"

#include <QMainWindow>

#include <memory>

class DemoForm : public QMainWindow {
    Q_OBJECT
public:
    DemoForm();
    ~DemoForm() override;

    platform::TPageControl* pages() const { return pages_; }
    platform::TTabSheet* formPage() const { return formPage_; }
    platform::TTabSheet* listPage() const { return listPage_; }

private:
    void buildData();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildGrids(QWidget* parent);
    void refreshCommands();
    void checkBranch();

    std::unique_ptr<platform::ClientDataSet> header_, items_, messages_;
    platform::DataSource dtsHeader_, dtsItems_, dtsMessages_;
    platform::TPageControl* pages_ = nullptr;
    platform::TTabSheet *listPage_ = nullptr, *formPage_ = nullptr;
    platform::TDBEdit* edtFilial_ = nullptr;
    platform::TDBEdit* edtNomeFilial_ = nullptr;
    platform::TSpeedButton *sbtConfirmar_ = nullptr, *sbtCancelar_ = nullptr;
    platform::TLabel* status_ = nullptr;
};
