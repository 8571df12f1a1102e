// The application's dialogs: Qt message boxes with pt-BR buttons, pick lists with
// type-to-find over a dataset, a busy animation that paints before a synchronous call, Qt's
// print preview and file dialog.
#pragma once

#include "platform/widgets/dialogs.h"

#include <QPointer>

namespace platform {

class BusyIndicator;

class PLATFORM_WIDGETS_EXPORT QtDialogs : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;

    int message(MsgKind kind, const std::string& text, MsgButtons buttons) override;
    bool pickOne(const PickRequest& request) override;
    bool pickMany(const PickRequest& request, std::vector<int>& rows) override;
    void showBusy(QWidget* over, int kind, const std::string& caption) override;
    void hideBusy() override;
    void printPreview(const PrintRequest& request) override;
    std::string saveFileName(const SaveFileRequest& request) override;
    std::unique_ptr<Progress> beginProgress(const ProgressRequest& request) override;
    void showTable(const TableRequest& request) override;

    // How long an operation runs before its progress window shows.
    static constexpr int kProgressAfterMs = 300;
    void showHelp(const HelpRequest& request) override;
    bool login(const LoginRequest& request, LoginAnswer& answer) override;
    bool askText(const TextRequest& request, TextAnswer& answer) override;

private:
    QPointer<BusyIndicator> busy_;
};

}  // namespace platform
