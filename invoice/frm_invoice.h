// TfrmInvoice: the invoice maintenance screen "COT06000". It owns the header, items and NF
// messages datasets with their work datasets, the connection to the application server,
// the reference queries and the whole layout of its pages.
#pragma once

#include "host/adoib_query.h"
#include "host/frm_padrao.h"
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"

#include <memory>
#include <string>

namespace platform {
class TButtonFlat;
class TDBDateEditPlus;
class TDBEdit;
class TGroupBox;
class TSplitter;
}  // namespace platform

namespace host {
class TBtnPesquisa;
}

class TfrmInvoice : public host::TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmInvoice(QWidget* parent = nullptr);
    ~TfrmInvoice() override;

    // Connection to "COT06000.rdmInvoice".
    host::TNetConnection netInvoice;

    // Datasets: header list, items and NF messages of the current invoice, work values.
    platform::ClientDataSet cdsInvoice{"cdsInvoice"};
    platform::ClientDataSet cdsItens{"cdsItens"};
    platform::ClientDataSet cdsDadosAdi{"cdsDadosAdi"};
    platform::ClientDataSet cdsMax{"cdsMax"};
    platform::ClientDataSet cdsMovIndice{"cdsMovIndice"};
    platform::DataSource* dtsItens;
    platform::DataSource* dtsDadosAdi;

    // Reference queries on the local database and their data sources.
    std::unique_ptr<host::TADOIBQuery> adqEmpresa, adqEmpresaAux, adqClientes, adqClientesAux,
        adqIndice, adqIndiceAux, adqTPBaixaRec, adqTPBaixaRecAux, adqProdutos, adqProdutosAux,
        adqMensagem, adqMensagemAux;
    platform::DataSource *dtsEmpresa, *dtsEmpresaAux, *dtsCliente, *dtsClienteAux, *dtsIndice,
        *dtsIndiceAux, *dtsTpBaixaRec, *dtsTPBaixaRecAux, *dtsProdutos, *dtsProdutosAux,
        *dtsMensagem, *dtsMensagemAux;

    // Toolbar and menu additions.
    platform::TSpeedButton* sbtFiltro;
    platform::TButtonFlat* btnGerarNF;
    platform::TMenuItem* N1;
    platform::TMenuItem* mnuFiltro;

    // Header panel of the form page.
    platform::TPanel* panEmpresa;
    platform::TLabel *lblFilial, *lblEmpresa, *Label3, *Label4, *Label8, *Label1, *Label7,
        *Label5, *Label10, *Label6;
    platform::TDBEdit *edtFilial, *edtNomeFilial, *edtNomeEmpresa, *edtCliente, *edtNomeCliente,
        *edtIndice, *edtNomeIndice, *edtBaixa, *edtNomeBaixa, *edtImposto, *edtEmbarque;
    platform::TDBDateEditPlus *dbdEmiss, *dbdVenc, *dbdReceb;
    host::TBtnPesquisa *btpFilial, *btpCliente, *btpIndice, *btpBaixa;

    // Items and NF messages, in scbFormulario.
    platform::TSplitter* Splitter1;
    platform::TPanel* panItens;
    platform::TGroupBox* GroupBox2;
    platform::TDBGrid* dbgItens;
    platform::TPanel* panMensagem;
    platform::TGroupBox* GroupBox1;
    platform::TDBGrid* dbgMensagens;

    // Lifecycle.
    void FormCreate(QObject* Sender) override;
    void FormClose(QObject* Sender, host::TCloseAction& Action) override;
    void netInvoiceBeforeConnect(host::TNetConnection& Sender);

    // An invoice became current: its items and NF messages, value formats and lookups.
    void cdsInvoiceAfterScroll(platform::ClientDataSet& DataSet);

    // Display texts.
    std::string cdsInvoiceNRINSJURCLIEGetText(const platform::Field& Sender, bool DisplayText);
    std::string cdsItensCDPRODUTOGetText(const platform::Field& Sender, bool DisplayText);

    bool Editando() const { return boEditando; }

private:
    void createDataSets();
    void createQueries();
    void buildToolbarAdditions();
    void buildListPage();
    void buildHeaderPanel();
    void buildGrids();
    void detachDataSources();
    void setItemValueFormats();
    void positionHeaderLookups();

    bool boEditando = false;  // pending changes in any of the three datasets
};
