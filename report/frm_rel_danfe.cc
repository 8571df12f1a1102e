/*
 * Shows a note's report in a modal dialog, which is created first and given the note's data before
 * it opens.
 */
#include "report/frm_rel_danfe.h"

#include "host/application.h"
#include "host/danfe.h"
#include "host/wait_cursor.h"

TfrmRelDanfe::TfrmRelDanfe(QWidget* parent) : host::TfrmDadosGerRel(parent) {
    setObjectName("frmRelDanfe");
    setCaption("DANFE da Nota Fiscal");
    setScreenCode("COT06003");
    setReportCode("DANFE");
}

void TfrmRelDanfe::setNote(std::string xml, std::string state, std::string fileName) {
    host::setUpDanfe(rpddPadrao, std::move(xml), std::move(state));
    rpddPadrao.FileNameHint = std::move(fileName);
}

void CriaRelDanfe(std::string xml, std::string state, std::string fileName) {
    TfrmRelDanfe* dialog = nullptr;
    {
        // The inner block destroys the wait cursor before ShowModal(), so it does not last while
        // the user reads.
        host::WaitCursor wait;
        host::Application::CreateForm(dialog);
    }
    dialog->setNote(std::move(xml), std::move(state), std::move(fileName));
    dialog->ShowModal();
}
