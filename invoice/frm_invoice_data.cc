// The screen's datasets, data sources, connection settings and reference queries.
#include "db/fields/invoice_fields.h"
#include "invoice/display_text.h"
#include "invoice/frm_invoice.h"
#include "invoice/lookup_queries.h"
#include "invoice/note_requests.h"
#include "invoice/query_factory.h"
#include "platform/widgets/data_source.h"

namespace {

// Gives the screen its data side: client datasets get their fields, display and input conversions
// and post handlers, and reference queries are built from shared definitions. Each data source
// made here is stored in a member that the layout code later copies into its edits, grids and
// lookup buttons. Both create methods must therefore run before the header, note and grid
// builders, which would otherwise bind widgets to unset sources.
platform::DataSource* newDataSource(QObject* owner, const char* name, platform::ClientDataSet* ds) {
    auto* source = new platform::DataSource(owner);
    source->setObjectName(name);
    source->setDataSet(ds);
    return source;
}

}  // namespace

void TfrmInvoice::createDataSets() {
    // Field definitions come first because the FieldByName calls below attach handlers to fields
    // that these calls define.
    cdsInvoice.setFieldDefs(invoice::headerFields());
    cdsItens.setFieldDefs(invoice::itemFields());
    cdsDadosAdi.setFieldDefs(invoice::messageFields());
    cdsMax.setFieldDefs(invoice::maxFields());
    cdsMovIndice.setFieldDefs(invoice::movIndiceFields());
    cdsEstadoNF.setFieldDefs(invoice::noteStateFields());
    cdsInvoice.FieldByName("IDSITUACAONFE").OnGetText = [this](const platform::Field& f, bool) {
        return shownNoteState(f);
    };
    // The stored protocol time is reformatted for display only. A text such as "dd/mm/aaaa
    // hh:mm:ss -03:00" takes 26 characters, which is why its edit is given a maximum length of 32.
    cdsEstadoNF.FieldByName("DTPROTOCOLONFE").OnGetText = [](const platform::Field& f, bool) {
        return cot::protocolTimeText(f.AsString());
    };

    // dtsPadrao already exists and is only pointed at the invoice dataset; the other three sources
    // are created here.
    dtsPadrao->setDataSet(&cdsInvoice);
    dtsItens = newDataSource(this, "dtsItens", &cdsItens);
    dtsDadosAdi = newDataSource(this, "dtsDadosAdi", &cdsDadosAdi);
    dtsEstadoNF = newDataSource(this, "dtsEstadoNF", &cdsEstadoNF);
    // Closing the screen asks first while any of the three holds unsent changes.
    RegisterDataSet(&cdsItens);
    // cdsEstadoNF stays unregistered: the note strip shows it through disabled edits, so the user
    // types nothing into it.
    RegisterDataSet(&cdsDadosAdi);

    cdsInvoice.AfterScroll = [this](platform::ClientDataSet& ds) { cdsInvoiceAfterScroll(ds); };
    cdsInvoice.BeforePost = [this](platform::ClientDataSet& ds) { cdsInvoiceBeforePost(ds); };
    cdsInvoice.AfterPost = [this](platform::ClientDataSet& ds) { cdsInvoiceAfterPost(ds); };
    cdsItens.BeforePost = [this](platform::ClientDataSet& ds) { cdsItensBeforePost(ds); };
    cdsDadosAdi.BeforePost = [this](platform::ClientDataSet& ds) { cdsDadosAdiBeforePost(ds); };
    cdsInvoice.FieldByName("NRINSJURCLIE").OnGetText = [this](const platform::Field& f, bool d) {
        return cdsInvoiceNRINSJURCLIEGetText(f, d);
    };
    cdsItens.FieldByName("CDPRODUTO").OnGetText = [this](const platform::Field& f, bool d) {
        return cdsItensCDPRODUTOGetText(f, d);
    };
    // Counterpart of the OnGetText above: one handler turns the field into shown text, the other
    // takes typed text back, so a change to one format must be matched in the other.
    cdsInvoice.FieldByName("NRINSJURCLIE").OnSetText = [this](platform::Field& f, const std::string& t) {
        cdsInvoiceNRINSJURCLIESetText(f, t);
    };
    cdsItens.FieldByName("CDPRODUTO").OnSetText = [this](platform::Field& f, const std::string& t) {
        cdsItensCDPRODUTOSetText(f, t);
    };

    // Transport failures surface through the result check of each call; the deadline is
    // the one the host gives every new connection.
    netInvoice.setThrowException(false);
    netInvoice.BeforeConnect = [this](host::TNetConnection& c) { netInvoiceBeforeConnect(c); };
}

void TfrmInvoice::createQueries() {
    // Both members are taken by reference, so one call fills the query and its source. For the
    // first call, adqEmpresa receives the query and dtsEmpresa a source pointing into it, so the
    // query must outlive any use of that source.
    const auto make = [this](std::unique_ptr<host::TADOIBQuery>& query, platform::DataSource*& source,
                             const cot::QueryDef& def) {
        query = cot::makeQuery(def);
        source = newDataSource(this, def.dataSource.c_str(), &query->Query());
    };
    make(adqEmpresa, dtsEmpresa, cot::adqEmpresaDef());
    make(adqEmpresaAux, dtsEmpresaAux, cot::adqEmpresaAuxDef());
    make(adqClientes, dtsCliente, cot::adqClientesDef());
    // The header's lookup buttons list from Aux sources; btpCliente, for instance, uses
    // dtsClienteAux.
    make(adqClientesAux, dtsClienteAux, cot::adqClientesAuxDef());
    make(adqIndice, dtsIndice, cot::adqIndiceDef());
    make(adqIndiceAux, dtsIndiceAux, cot::adqIndiceAuxDef());
    make(adqTPBaixaRec, dtsTpBaixaRec, cot::adqTPBaixaRecDef());
    make(adqTPBaixaRecAux, dtsTPBaixaRecAux, cot::adqTPBaixaRecAuxDef());
    make(adqProdutos, dtsProdutos, cot::adqProdutosDef());
    make(adqProdutosAux, dtsProdutosAux, cot::adqProdutosAuxDef());
    make(adqMensagem, dtsMensagem, cot::adqMensagemDef());
    make(adqMensagemAux, dtsMensagemAux, cot::adqMensagemAuxDef());

    // Inscriptions through the person type's mask, product codes through the product mask.
    adqClientes->FieldByName("NRINSJURCLIE").OnGetText = [this](const platform::Field& f, bool d) {
        return adqClientesNRINSJURCLIEGetText(f, d);
    };
    // Handlers belong to a single query's field, so the Aux twin needs its own or its codes would
    // appear without the mask.
    adqClientesAux->FieldByName("NRINSJURCLIE").OnGetText = [this](const platform::Field& f, bool d) {
        return adqClientesAuxNRINSJURCLIEGetText(f, d);
    };
    adqProdutos->FieldByName("CDPRODUTO").OnGetText = [this](const platform::Field& f, bool d) {
        return adqProdutosCDPRODUTOGetText(f, d);
    };
    adqProdutosAux->FieldByName("CDPRODUTO").OnGetText = [this](const platform::Field& f, bool d) {
        return adqProdutosAuxCDPRODUTOGetText(f, d);
    };
}
