/*
 * Drives two base dialogs through their modal life and checks which handlers run and who frees the
 * dialog. Each script is handed to driveModal before ShowModal, which does not return until the
 * dialog closes. The two differ at the end: TfrmRotiGeral is hidden and can be shown again, while
 * TfrmDadosGerRel is deleted, and a QPointer tells the cases apart.
 */
#include "host/frm_dados_ger_rel.h"
#include "host/frm_roti_geral.h"

#include "platform/data/errors.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Counts the handlers the base calls. FormClose runs the base step first and may throw after it,
// as a screen that checks its fields on closing would.
class Filter : public host::TfrmRotiGeral {
public:
    int activations = 0, closes = 0, confirms = 0;
    bool refuseClose = false;
    void FormActivate(QObject* sender) override {
        host::TfrmRotiGeral::FormActivate(sender);
        ++activations;
    }
    void FormClose(QObject* sender, host::TCloseAction& action) override {
        host::TfrmRotiGeral::FormClose(sender, action);
        ++closes;
        if (refuseClose) throw platform::Error("O vencimento final deve ser informado.");
    }
    void sbtConfirmaClick(QObject* sender) override {
        ++confirms;
        host::TfrmRotiGeral::sbtConfirmaClick(sender);
    }
};

}  // namespace

TEST(TfrmRotiGeral, ClosingHidesAndKeepsTheDialog) {
    QPointer<Filter> dlg = new Filter;
    platform::driveModal(dlg, [&] { dlg->sbtFechar->Click(); });
    EXPECT_EQ(dlg->ShowModal(), QDialog::Rejected);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->closes, 1);
    EXPECT_EQ(dlg->activations, 1);
    EXPECT_FALSE(dlg->isVisible());

    platform::driveModal(dlg, [&] { dlg->sbtConfirma->Click(); });
    EXPECT_EQ(dlg->ShowModal(), QDialog::Accepted);
    EXPECT_EQ(dlg->confirms, 1);
    // Confirming closes the dialog as well, so FormClose has now run twice: once for each button.
    EXPECT_EQ(dlg->closes, 2);
    EXPECT_EQ(dlg->activations, 2);

    // A close step that raises keeps the dialog open; the failure reaches the user.
    platform::GTestDialogs dialogs;
    dialogs.expectError("O vencimento final deve ser informado.");
    dlg->show();
    // The refusal is switched on only after show(), and off again before the second close(), which
    // must then hide the dialog.
    dlg->refuseClose = true;
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    dlg->refuseClose = false;
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    delete dlg.data();
}

TEST(TfrmDadosGerRel, ReportParametersAndClosing) {
    QPointer<host::TfrmDadosGerRel> dlg = new host::TfrmDadosGerRel;
    dlg->setReportCode("FAS060");
    EXPECT_EQ(dlg->rpddPadrao.ReportName, "FAS060");
    EXPECT_EQ(dlg->lblCodRel->Caption(), "FAS060");
    dlg->rpddPadrao.BeforeGetQueryParams = [](host::TReportParams& params, bool&) {
        // ParamByName throws for a name the report did not ask for, so the handler tests with
        // ExistParam first. P_NRINVOICE is not requested below and must be skipped.
        if (host::ExistParam(params, "P_CDFILIAL")) params.ParamByName("p_cdfilial").SetAsString("0001");
        if (host::ExistParam(params, "P_NRINVOICE")) params.ParamByName("P_NRINVOICE").SetAsString("0000000012");
    };
    // Starts as true so that the check proves RequestParams cleared it.
    bool cancelled = true;
    host::TReportParams params = dlg->rpddPadrao.RequestParams({"P_CDFILIAL", "P_OUTRO"}, cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(params.ParamByName("P_CDFILIAL").AsString(), "0001");
    EXPECT_EQ(params.ParamByName("P_OUTRO").AsString(), "");
    EXPECT_FALSE(params.ExistParam("P_NRINVOICE"));
    EXPECT_THROW(params.ParamByName("P_NRINVOICE"), platform::Error);

    platform::driveModal(dlg, [&] { dlg->sbtFechar->Click(); });
    dlg->ShowModal();
    // No event loop is running once ShowModal returns, so the pending deletion is delivered by
    // hand; until then the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);  // a closed report dialog is freed
}
