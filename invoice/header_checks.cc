// The header's checks, the exits of its edits, the entry into the items area and the
// copies of the lookup buttons' picks.
#include "invoice/header_checks.h"

#include "host/btn_pesquisa.h"
#include "host/consiste.h"
#include "invoice/display_text.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "platform/data/text_format.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/field_text.h"

#include <functional>

namespace cot {

void focusOn(QWidget* control) { platform::moveFocus(control); }

}  // namespace cot

namespace {

// Copies the named columns of a query's current row into the header, as text.
void copyColumns(host::TADOIBQuery& from, platform::ClientDataSet& to, std::initializer_list<const char*> fields) {
    for (const char* name : fields) to.FieldByName(name).SetAsString(from.FieldByName(name).AsString());
}

void clearFields(platform::ClientDataSet& ds, std::initializer_list<const char*> fields) {
    for (const char* name : fields) ds.FieldByName(name).SetAsString("");
}

}  // namespace

// One member of the header's code checks: what differs between branch, client, index and
// settlement type.
struct TfrmInvoice::HeaderCode {
    const char* codeField;
    int width;  // 0: the code is used as it stands
    const char* emptyKey;
    const char* notFoundKey;
    QWidget* edit;  // the edit whose activity decides a mandatory lookup
    bool alwaysLookUp;  // looked up in a mandatory check even while its edit is not active
    host::TADOIBQuery* query;
    const char* param;
    std::function<void()> copyFound;
    std::function<void()> clearNames;
    std::function<void()> focus;
};

[[noreturn]] void TfrmInvoice::raiseMsg(const char* key) {
    host::Consiste::MensErro(msgPadrao.Msg(key), true);
    throw platform::Abort();  // MensErro with abort set never returns
}

void TfrmInvoice::checkHeaderCode(const HeaderCode& m, bool mandatory) {
    if (!platform::isEditing(cdsInvoice)) return;
    platform::Field& code = cdsInvoice.FieldByName(m.codeField);
    const bool empty = host::Consiste::EmptyString(code.AsString());
    if (m.width > 0) code.SetAsString(host::Consiste::Ajusta(code.AsString(), m.width));
    try {
        if (empty) {
            if (!mandatory) return;
            m.focus();
            raiseMsg(m.emptyKey);
        }
        const bool lookUp = !mandatory || m.alwaysLookUp || platform::ActiveControl(this) == m.edit;
        if (!lookUp) return;
        m.query->Close();
        m.query->ParamByName(m.param).SetAsString(code.AsString());
        m.query->Open();
        if (!m.query->IsEmpty()) {
            m.copyFound();
            return;
        }
        m.clearNames();
        m.focus();
        raiseMsg(m.notFoundKey);
    } catch (...) {
        m.focus();
        throw;
    }
}

void TfrmInvoice::vd_filial(bool mandatory) {
    checkHeaderCode({"CDFILIAL", 4, "Filial_inf", "Filial_cad", edtFilial, false, adqEmpresa.get(), "P_FILIAL",
                     [this] {
                         copyColumns(*adqEmpresa, cdsInvoice, {"NMFILIAL", "NMEMPRESA"});
                     },
                     [this] {
                         clearFields(cdsInvoice, {"NMEMPRESA", "NMFILIAL"});
                     },
                     [this] { cot::focusOn(edtFilial); }},
                    mandatory);
}

void TfrmInvoice::vd_cliente(bool mandatory) {
    checkHeaderCode({"CDCLIENTE", 0, "Cliente_inf", "Cliente_cad", edtCliente, false, adqClientes.get(), "P_CLIENTE",
                     [this] { copyColumns(*adqClientes, cdsInvoice, {"NMFANTCLIE"}); },
                     [this] { clearFields(cdsInvoice, {"NMFANTCLIE"}); }, [this] { cot::focusOn(edtCliente); }},
                    mandatory);
}

// The index flag travels through a number: a one-digit flag keeps its digit, a flag that
// is no number fails with the conversion's error.
void TfrmInvoice::vd_indice(bool mandatory) {
    checkHeaderCode({"CDINDICE", 4, "Indice_inf", "Indice_cad", edtIndice, false, adqIndice.get(), "P_INDICE",
                     [this] {
                         copyColumns(*adqIndice, cdsInvoice, {"NMINDICE"});
                         cdsInvoice.FieldByName("IDPERVALOR").SetAsFloat(adqIndice->FieldByName("IDPERVALOR").AsFloat());
                     },
                     [this] {
                         clearFields(cdsInvoice, {"NMINDICE"});
                         cdsInvoice.FieldByName("IDPERVALOR").SetAsFloat(0);
                     },
                     [this] { cot::focusOn(edtIndice); }},
                    mandatory);
}

void TfrmInvoice::vd_tpbaixarec(bool mandatory) {
    checkHeaderCode({"CDTPBAIXAREC", 2, "bai_inf", "bai_cad", edtBaixa, true, adqTPBaixaRec.get(), "P_CDTPBAIXAREC",
                     [this] { copyColumns(*adqTPBaixaRec, cdsInvoice, {"NMTPBAIXAREC"}); },
                     [this] { clearFields(cdsInvoice, {"NMTPBAIXAREC"}); },
                     [this] { cdsInvoice.FieldByName("CDTPBAIXAREC").FocusControl(); }},
                    mandatory);
}

// Runs a date check; whatever fails puts the focus on its date edit first.
template <class Fn>
static void checkingDate(platform::TDBDateEditPlus* edit, Fn&& check) {
    try {
        check();
    } catch (...) {
        cot::focusOn(edit);
        throw;
    }
}

void TfrmInvoice::vd_dtemiss(bool mandatory) {
    checkingDate(dbdEmiss, [&] {
        if (mandatory && host::Consiste::EmptyString(dbdEmiss->Text())) {
            cot::focusOn(dbdEmiss);
            raiseMsg("DtEmiss_inf");
        }
        dbdEmiss->CheckValidDate();
    });
}

void TfrmInvoice::vd_dtvenc(bool mandatory) {
    checkingDate(dbdVenc, [&] {
        if (mandatory && host::Consiste::EmptyString(dbdVenc->Text())) {
            cot::focusOn(dbdVenc);
            raiseMsg("DtVenc_inf");
        }
        // The fields' dates as numbers: a date not given reads as 0.
        if (platform::hasCurrentRow(cdsInvoice)) {
            const int due = cdsInvoice.FieldByName("DTVENINVOICE").AsDate().days;
            const int issue = cdsInvoice.FieldByName("DTINVOICE").AsDate().days;
            if (issue > due) {
                cot::focusOn(dbdVenc);
                raiseMsg("DtVenc_mai");
            }
        }
        dbdVenc->CheckValidDate();
    });
}

void TfrmInvoice::vd_dtreceb(bool mandatory) {
    checkingDate(dbdReceb, [&] {
        const bool empty = host::Consiste::EmptyString(dbdReceb->Text());
        if (mandatory && empty) {
            cot::focusOn(dbdReceb);
            raiseMsg("DtReceb_inf");
        }
        if (empty) return;
        const std::optional<platform::Date> receipt = dbdReceb->GetDate();
        const std::optional<platform::Date> issue = dbdEmiss->GetDate();
        if (issue && receipt && *issue > *receipt) {
            cot::focusOn(dbdReceb);
            raiseMsg("dtreceb");
        }
        dbdReceb->CheckValidDate();
    });
}

// The tax is looked at only while the current item row has a product.
void TfrmInvoice::vd_imposto() {
    const std::string product = platform::hasCurrentRow(cdsItens)
                                    ? std::string(platform::trimmed(cdsItens.FieldByName("CDPRODUTO").AsString()))
                                    : std::string();
    if (product.empty()) return;
    const std::string tax = platform::hasCurrentRow(cdsInvoice)
                                ? std::string(platform::trimmed(cdsInvoice.FieldByName("VRPEACRINVOI").AsString()))
                                : std::string();
    if (tax.empty()) {
        cot::focusOn(edtImposto);
        raiseMsg("inf_imposto");
    }
    const double value = cdsInvoice.FieldByName("VRPEACRINVOI").AsFloat();
    if (value < 0.0 || value > 100.0) {
        cot::focusOn(edtImposto);
        raiseMsg("inf_imposto_err");
    }
}

void TfrmInvoice::ChecaCabecalho() {
    vd_filial(true);
    vd_cliente(true);
    vd_tpbaixarec(true);
    vd_indice(true);
    vd_dtemiss(true);
    vd_dtvenc(true);
    vd_dtreceb(false);
    vd_imposto();
    vd_preco();
}

void TfrmInvoice::edtFilialExit(QObject*) { vd_filial(false); }
// An inscription typed that matches no client is told at once, not at the post.
void TfrmInvoice::edtClienteExit(QObject*) {
    vd_cliente(false);
    if (!platform::isEditing(cdsInvoice)) return;
    const std::string inscription(platform::trimmed(cdsInvoice.FieldByName("NRINSJURCLIE").AsString()));
    if (inscription.empty() || !host::Consiste::EmptyString(cdsInvoice.FieldByName("CDCLIENTE").AsString())) return;
    cot::focusOn(edtCliente);
    host::Consiste::MensErro(cot::moduleText("inscricao_sem_cliente", {inscription}), true);
}
void TfrmInvoice::edtIndiceExit(QObject*) { vd_indice(false); }
void TfrmInvoice::edtBaixaExit(QObject*) { vd_tpbaixarec(false); }
void TfrmInvoice::dbdEmissExit(QObject*) { dbdEmiss->CheckValidDate(); }
void TfrmInvoice::dbdVencExit(QObject*) { dbdVenc->CheckValidDate(); }
void TfrmInvoice::dbdRecebExit(QObject*) { dbdReceb->CheckValidDate(); }

// With the focus already in the items area, the branch, client and index checks do not
// look their codes up again; the settlement type's does. With no invoice at all (a list
// that came back empty) there is nothing to check or post.
void TfrmInvoice::scbFormularioEnter(QObject*) {
    if (!platform::hasCurrentRow(cdsInvoice)) return;
    vd_filial(true);
    vd_cliente(true);
    vd_indice(true);
    vd_tpbaixarec(true);
    vd_imposto();
    vd_dtemiss(true);
    vd_dtvenc(true);
    vd_dtreceb(false);
    if (platform::isEditing(cdsInvoice)) cdsInvoice.Post();
}

namespace {

// A pick fills the header being entered; a header shown without editing is put into edit
// state first, so the copy never writes into a row that is not being edited.
void copyPick(host::TADOIBQuery& list, platform::ClientDataSet& header, std::initializer_list<const char*> fields) {
    if (!platform::isEditing(header)) header.Edit();
    copyColumns(list, header, fields);
}

}  // namespace

void TfrmInvoice::btpFilialAfterPesq(QObject*) {
    copyPick(*adqEmpresaAux, cdsInvoice, {"CDFILIAL", "NMFILIAL", "NMEMPRESA"});
}

void TfrmInvoice::btpClienteAfterPesq(QObject*) {
    copyPick(*adqClientesAux, cdsInvoice, {"CDCLIENTE", "IDTPIJURCLIE", "NRINSJURCLIE", "NMFANTCLIE"});
}

void TfrmInvoice::btpIndiceAfterPesq(QObject*) {
    copyPick(*adqIndiceAux, cdsInvoice, {"CDINDICE", "NMINDICE", "SGINDICE", "IDPERVALOR"});
}

void TfrmInvoice::btpBaixaAfterPesq(QObject*) {
    copyPick(*adqTPBaixaRecAux, cdsInvoice, {"CDTPBAIXAREC", "NMTPBAIXAREC"});
}

// Only a pick or a found client sets the client code. A typed inscription that is exactly
// one registered client's, raw or as its mask shows it, takes that client as its pick
// would; any other text leaves the invoice without client, so its post asks for one.
void TfrmInvoice::cdsInvoiceNRINSJURCLIESetText(platform::Field& Sender, const std::string& Text) {
    const std::string typed(platform::trimmed(Text));
    host::TADOIBQuery& clients = *adqClientesAux;
    clients.Close();
    clients.Open();
    int matches = 0, match = -1;
    platform::ClientDataSet& rows = clients.Query();
    for (int row = 0; !typed.empty() && row < rows.rowCountShown(); ++row) {
        rows.withRow(row, [&] {
            const std::string inscription = rows.FieldByName("NRINSJURCLIE").AsString();
            const std::string mask = cot::inscriptionMask(rows.FieldByName("IDTPIJURCLIE").AsString());
            if (typed == inscription || cot::unmaskedText(mask, typed) == inscription) {
                ++matches;
                match = row;
            }
        });
    }
    if (matches == 1) {
        rows.setRecNo(match + 1);
        copyColumns(clients, cdsInvoice, {"CDCLIENTE", "IDTPIJURCLIE", "NRINSJURCLIE", "NMFANTCLIE"});
        return;
    }
    const std::string personType = cdsInvoice.FieldByName("IDTPIJURCLIE").AsString();
    Sender.SetAsString(cot::unmaskedText(cot::inscriptionMask(personType), typed));
    clearFields(cdsInvoice, {"CDCLIENTE", "NMFANTCLIE"});
}

void TfrmInvoice::wireHeaderHandlers() {
    const std::pair<platform::FocusEvents*, void (TfrmInvoice::*)(QObject*)> exits[] = {
        {edtFilial, &TfrmInvoice::edtFilialExit}, {edtCliente, &TfrmInvoice::edtClienteExit},
        {edtIndice, &TfrmInvoice::edtIndiceExit}, {edtBaixa, &TfrmInvoice::edtBaixaExit},
        {dbdEmiss, &TfrmInvoice::dbdEmissExit},   {dbdVenc, &TfrmInvoice::dbdVencExit},
        {dbdReceb, &TfrmInvoice::dbdRecebExit},
    };
    for (const auto& [control, handler] : exits)
        control->OnExit = [this, handler = handler] { (this->*handler)(this); };
    scbFormulario->OnEnter = [this] { scbFormularioEnter(scbFormulario); };

    const std::pair<host::TBtnPesquisa*, void (TfrmInvoice::*)(QObject*)> picks[] = {
        {btpFilial, &TfrmInvoice::btpFilialAfterPesq},
        {btpCliente, &TfrmInvoice::btpClienteAfterPesq},
        {btpIndice, &TfrmInvoice::btpIndiceAfterPesq},
        {btpBaixa, &TfrmInvoice::btpBaixaAfterPesq},
    };
    for (const auto& [button, handler] : picks)
        button->OnAfterPesq = [this, handler = handler](host::TBtnPesquisa& b) { (this->*handler)(&b); };
}
