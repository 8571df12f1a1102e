/*
 * Builds a new invoice by writing to the screen's datasets directly, with only the insert command
 * going through its button. Header values and a product are first copied from the current invoice,
 * then the new header is posted, and items and a message are appended under it. The order matters:
 * each detail row takes its branch and number from the header, so the header must be posted and
 * numbered first.
 */
#include "tests/module/invoice_typing.h"

#include "platform/widgets/controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace cottest {
namespace {

std::string field(platform::ClientDataSet& ds, const char* name) { return ds.FieldByName(name).AsString(); }

}  // namespace

void enterNewInvoiceLikeCurrent(TfrmInvoice& f, int items) {
    const char* copied[] = {"CDFILIAL",     "NMFILIAL",     "CDEMPRESA",    "NMEMPRESA",   "CDCLIENTE",  "NRINSJURCLIE",
                            "NMFANTCLIE",   "CDINDICE",     "NMINDICE",     "SGINDICE",    "CDTPINDICE", "CDTPBAIXAREC",
                            "NMTPBAIXAREC", "VRPEACRINVOI", "DTVENINVOICE", "DSLOCAEMBARQ"};
    // Copied out before the insert, after which the dataset's fields belong to the new row.
    // values[i] pairs with copied[i].
    std::vector<std::string> values;
    for (const char* name : copied) values.push_back(field(f.cdsInvoice, name));
    f.cdsItens.First();
    const std::string product = field(f.cdsItens, "CDPRODUTO");
    const std::string tree = field(f.cdsItens, "CDARVPROD");
    const std::string productName = field(f.cdsItens, "NMPRODUTO");

    f.sbtIncluir->Click();
    // A failed assertion here returns from this function only; the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_EQ(f.cdsInvoice.State(), platform::DataSetState::Insert);
    for (std::size_t i = 0; i < std::size(copied); ++i) f.cdsInvoice.FieldByName(copied[i]).SetAsString(values[i]);
    f.cdsInvoice.Post();
    ASSERT_NE(field(f.cdsInvoice, "NRINVOICE").find_first_not_of(' '), std::string::npos);
    for (int i = 0; i < items; ++i) addItem(f, product, tree, productName, 100.0 + i);
    addMessage(f);
}

void addItem(TfrmInvoice& f, const std::string& product, const std::string& tree, const std::string& name, double value) {
    platform::ClientDataSet& it = f.cdsItens;
    // Counted before the append, so the new row is not included: with two rows the next is
    // numbered 3. This relies on the existing rows being numbered from 1 without gaps.
    const int n = it.RecordCount();
    it.Append();
    it.FieldByName("CDFILIAL").SetAsString(field(f.cdsInvoice, "CDFILIAL"));
    it.FieldByName("NRINVOICE").SetAsString(field(f.cdsInvoice, "NRINVOICE"));
    it.FieldByName("NRSEQITINVOI").SetAsString(std::to_string(n + 1));
    it.FieldByName("CDPRODUTO").SetAsString(product);
    it.FieldByName("CDARVPROD").SetAsString(tree);
    it.FieldByName("NMPRODUTO").SetAsString(name);
    it.FieldByName("VRUNITEINVOI").SetAsFloat(value);
    // Given the bare unit value; no tax is added here.
    it.FieldByName("VRITEM").SetAsFloat(value);
    it.Post();
}

void addMessage(TfrmInvoice& f) {
    platform::ClientDataSet& m = f.cdsDadosAdi;
    const int n = m.RecordCount();
    m.Append();
    m.FieldByName("CDFILIAL").SetAsString(field(f.cdsInvoice, "CDFILIAL"));
    m.FieldByName("NRINVOICE").SetAsString(field(f.cdsInvoice, "NRINVOICE"));
    m.FieldByName("NRDADOADIINV").SetAsString(std::to_string(n + 1));
    m.FieldByName("CDMENSAGEM").SetAsString("001");
    m.FieldByName("DSDADOADIINV").SetAsString("Mensagem de teste");
    m.Post();
}

}  // namespace cottest
