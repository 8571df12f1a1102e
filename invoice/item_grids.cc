// The items and NF messages grids: their checks, column and grid exits, picks, the rows'
// completion before they are posted, and the recomputation of every item after the header
// is posted.
#include "invoice/item_grids.h"

#include "db/fields/invoice_rules.h"
#include "host/consiste.h"
#include "host/pesquisa.h"
#include "invoice/frm_invoice.h"
#include "invoice/header_checks.h"
#include "invoice/invoice_messages.h"
#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/field_text.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace cot {

long nextRowNumber(const platform::ClientDataSet& ds, const platform::Field& numberField) {
    long highest = 0;
    const int rows = ds.rowCountShown();
    for (int row = 0; row < rows; ++row) {
        const platform::Value v = ds.valueAt(row, numberField.index());
        const std::string* text = std::get_if<std::string>(&v);
        if (!text) continue;
        const std::string_view digits = platform::trimmed(*text);
        long number = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec == std::errc() && end == digits.data() + digits.size() && number > highest) highest = number;
    }
    const long next = std::max(highest, static_cast<long>(ds.RecordCount())) + 1;
    long limit = 1;
    for (int i = 0; i < numberField.Size(); ++i) limit *= 10;
    return next < limit ? next : 0;
}

}  // namespace cot

namespace {

// The module texts that refuse a row past its number field's width.
constexpr const char* kTooManyItems = "itens_max";
constexpr const char* kTooManyMessages = "mensagens_max";

std::string currentText(platform::ClientDataSet& ds, const char* field) {
    return platform::hasCurrentRow(ds) ? ds.FieldByName(field).AsString() : std::string();
}

// Runs a row check; whatever fails puts the focus on the cell of its field first.
template <class Fn>
void focusingOnFailure(platform::Field& field, Fn&& check) {
    try {
        check();
    } catch (...) {
        field.FocusControl();
        throw;
    }
}

// A blank row number becomes the next one not in use; a row past the field's width is
// refused.
void numberRow(platform::ClientDataSet& ds, const char* numberFieldName, const char* tooMany) {
    platform::Field& number = ds.FieldByName(numberFieldName);
    if (!host::Consiste::EmptyString(number.AsString())) return;
    const long next = cot::nextRowNumber(ds, number);
    if (next == 0) host::Consiste::MensErro(cot::moduleText(tooMany), true);
    number.SetAsString(std::to_string(next));
}

}  // namespace

// The code check of an item or NF message row; the member says what a found row gives
// and what a missing one clears.
struct TfrmInvoice::RowCode {
    platform::ClientDataSet& rows;
    const char* codeField;
    host::TADOIBQuery& query;
    const char* param;
    const char* emptyKey;
    const char* notFoundKey;
    std::function<void()> copyFound;
    std::function<void()> clearFields;
};

void TfrmInvoice::checkRowCode(const RowCode& m, bool mandatory) {
    if (!platform::isEditing(m.rows)) return;
    platform::Field& code = m.rows.FieldByName(m.codeField);
    focusingOnFailure(code, [&] {
        const std::string typed = code.AsString();
        if (host::Consiste::EmptyString(typed)) {
            if (!mandatory) return;
            code.FocusControl();
            raiseMsg(m.emptyKey);
        }
        // Item and message codes are looked up as typed, never zero-filled.
        m.query.Close();
        m.query.ParamByName(m.param).SetAsString(typed);
        m.query.Open();
        if (!m.query.IsEmpty()) {
            m.copyFound();
            return;
        }
        m.clearFields();
        code.FocusControl();
        raiseMsg(m.notFoundKey);
    });
}

void TfrmInvoice::vd_cdproduto(bool mandatory) {
    platform::Field& code = cdsItens.FieldByName("CDPRODUTO");
    platform::Field& name = cdsItens.FieldByName("NMPRODUTO");
    checkRowCode({cdsItens, "CDPRODUTO", *adqProdutos, "CDPRODUTO", "prod_inf_s", "prod_Cad",
                  [&] {
                      // The code takes the form the product table stores.
                      code.SetAsString(adqProdutos->FieldByName("CDPRODUTO").AsString());
                      name.SetAsString(adqProdutos->FieldByName("NMPRODUTO").AsString());
                  },
                  [&] {
                      code.SetAsString("");
                      name.SetAsString("");
                  }},
                 mandatory);
}

// A value of 0 passes; a row without product passes whatever its value.
void TfrmInvoice::vd_preco() {
    const std::string value(platform::trimmed(currentText(cdsItens, "VRUNITEINVOI")));
    const std::string product(platform::trimmed(currentText(cdsItens, "CDPRODUTO")));
    if (!value.empty() || product.empty()) return;
    cdsItens.FieldByName("VRUNITEINVOI").FocusControl();
    raiseMsg("vlr_inf");
}

// A description already typed stays; the code is left as typed.
void TfrmInvoice::vd_cdmensagem(bool mandatory) {
    platform::Field& description = cdsDadosAdi.FieldByName("DSDADOADIINV");
    checkRowCode({cdsDadosAdi, "CDMENSAGEM", *adqMensagem, "CDMENSAGEM", "msg_inf", "msg_cad",
                  [&] {
                      if (platform::trimmed(description.AsString()).empty())
                          description.SetAsString(adqMensagem->FieldByName("DSMENSAGEM").AsString());
                  },
                  [&] { description.SetAsString(""); }},
                 mandatory);
}

// The column being left is still the selected one; its field name decides, letter case
// included.
void TfrmInvoice::dbgItensColExit(QObject*) {
    const platform::Field* field = dbgItens->SelectedField();
    if (!field) return;
    if (field->FieldName() == "CDPRODUTO") vd_cdproduto(false);
    else if (field->FieldName() == "VRUNITEINVOI") vd_preco();
}

void TfrmInvoice::dbgItensExit(QObject*) {
    vd_cdproduto(false);
    vd_imposto();
    vd_preco();
}

void TfrmInvoice::dbgMensagensColExit(QObject*) {
    const platform::Field* field = dbgMensagens->SelectedField();
    if (field && field->FieldName() == "CDMENSAGEM") vd_cdmensagem(false);
}

void TfrmInvoice::dbgMensagensExit(QObject*) { vd_cdmensagem(false); }

namespace {

// The picked row goes into the current row as the list shows it, without a check; a
// browsing dataset is put into edit state (a new row when it has none).
bool pickInto(host::TADOIBQuery& list, platform::DataSource* listSource, const char* title,
              platform::ClientDataSet& rows) {
    list.Close();
    list.Open();
    if (!host::Pesquisa::Pesquisar(listSource, title, false, true)) return false;
    if (!platform::isEditing(rows)) rows.Edit();
    return true;
}

}  // namespace

void TfrmInvoice::dbgItensEditButtonClick(QObject*) {
    if (!pickInto(*adqProdutosAux, dtsProdutosAux, "Produtos", cdsItens)) return;
    cdsItens.FieldByName("CDPRODUTO").SetAsString(adqProdutosAux->FieldByName("CDPRODUTO").AsString());
    cdsItens.FieldByName("NMPRODUTO").SetAsString(adqProdutosAux->FieldByName("NMPRODUTO").AsString());
}

void TfrmInvoice::dbgMensagensEditButtonClick(QObject*) {
    if (!pickInto(*adqMensagemAux, dtsMensagemAux, "Mensagens", cdsDadosAdi)) return;
    cdsDadosAdi.FieldByName("CDMENSAGEM").SetAsString(adqMensagemAux->FieldByName("CDMENSAGEM").AsString());
    cdsDadosAdi.FieldByName("DSDADOADIINV").SetAsString(adqMensagemAux->FieldByName("DSMENSAGEM").AsString());
}

void TfrmInvoice::cdsItensBeforePost(platform::ClientDataSet& DataSet) {
    vd_preco();
    vd_cdproduto(true);
    DataSet.FieldByName("CDFILIAL").SetAsString(cdsInvoice.FieldByName("CDFILIAL").AsString());
    DataSet.FieldByName("NRINVOICE").SetAsString(cdsInvoice.FieldByName("NRINVOICE").AsString());
    numberRow(DataSet, "NRSEQITINVOI", kTooManyItems);
    // Amounts are kept at the cent, as the server stores them, and within what it stores.
    platform::Field& unit = DataSet.FieldByName("VRUNITEINVOI");
    if (!unit.IsNull()) {
        if (!platform::amountInRange(unit.AsFloat())) {
            unit.FocusControl();
            host::Consiste::MensErro(cot::moduleText("vlr_max", {platform::kLargestAmountText}), true);
        }
        unit.SetAsFloat(platform::atCent(unit.AsFloat()));
    }
    DataSet.FieldByName("VRITEM").SetAsFloat(
        invoice::valueWithTax(unit.AsFloat(), cdsInvoice.FieldByName("VRPEACRINVOI").AsFloat()));
}

void TfrmInvoice::cdsDadosAdiBeforePost(platform::ClientDataSet& DataSet) {
    vd_cdmensagem(true);
    DataSet.FieldByName("NRINVOICE").SetAsString(cdsInvoice.FieldByName("NRINVOICE").AsString());
    DataSet.FieldByName("CDFILIAL").SetAsString(cdsInvoice.FieldByName("CDFILIAL").AsString());
    numberRow(DataSet, "NRDADOADIINV", kTooManyMessages);
}

// Every item is edited and posted (its completion runs the checks and the product lookup
// again), so each counts as changed and carries the header's key. The grid is redrawn once
// at the end, also when an item's post fails part-way.
void TfrmInvoice::cdsInvoiceAfterPost(platform::ClientDataSet& DataSet) {
    if (!cdsItens.Active()) return;
    const double tax = DataSet.FieldByName("VRPEACRINVOI").AsFloat();
    const platform::ScopedDisableControls quiet(cdsItens);
    // Not journaled: put back after a crash, the items are recomputed from the header's tax,
    // whose post is.
    const host::ScreenJournal::Derived recomputed(journal());
    cdsItens.First();
    while (!cdsItens.Eof()) {
        cdsItens.Edit();
        cdsItens.FieldByName("VRITEM").SetAsFloat(
            invoice::valueWithTax(cdsItens.FieldByName("VRUNITEINVOI").AsFloat(), tax));
        cdsItens.Post();
        cdsItens.Next();
    }
}

void TfrmInvoice::wireGridHandlers() {
    dbgItens->OnColExit = [this] { dbgItensColExit(dbgItens); };
    dbgItens->OnExit = [this] { dbgItensExit(dbgItens); };
    dbgItens->OnEditButtonClick = [this] { dbgItensEditButtonClick(dbgItens); };
    dbgMensagens->OnColExit = [this] { dbgMensagensColExit(dbgMensagens); };
    dbgMensagens->OnExit = [this] { dbgMensagensExit(dbgMensagens); };
    dbgMensagens->OnEditButtonClick = [this] { dbgMensagensEditButtonClick(dbgMensagens); };
}
