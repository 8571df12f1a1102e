// TfrmInvoice: the invoice maintenance screen "COT06000". It owns the header, items and NF
// messages datasets with their work datasets, the connection to the application server,
// the reference queries and the whole layout of its pages.
#pragma once

#include "host/adoib_query.h"
#include "host/frm_padrao.h"
#include "host/net/net_connection.h"
#include "host/unsent_changes.h"
#include "platform/data/client_dataset.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
    std::unique_ptr<host::TADOIBQuery> adqEmpresa, adqEmpresaAux, adqClientes, adqClientesAux, adqIndice, adqIndiceAux,
        adqTPBaixaRec, adqTPBaixaRecAux, adqProdutos, adqProdutosAux, adqMensagem, adqMensagemAux;
    platform::DataSource *dtsEmpresa, *dtsEmpresaAux, *dtsCliente, *dtsClienteAux, *dtsIndice, *dtsIndiceAux,
        *dtsTpBaixaRec, *dtsTPBaixaRecAux, *dtsProdutos, *dtsProdutosAux, *dtsMensagem, *dtsMensagemAux;

    // Toolbar and menu additions.
    platform::TSpeedButton* sbtFiltro;
    platform::TButtonFlat* btnGerarNF;
    platform::TMenuItem* mnuGerarNF;  // the button's menu twin
    platform::TButtonFlat* btnSalvarXml;
    platform::TButtonFlat* btnImprimirDanfe;
    platform::TMenuItem* N1;
    platform::TMenuItem* mnuFiltro;
    platform::TSpeedButton* sbtExportar;
    platform::TMenuItem* mnuExportar;
    platform::TMenuItem* mnuSalvarXml;
    platform::TMenuItem* mnuImprimirDanfe;
    platform::TSpeedButton* sbtHistorico;
    platform::TMenuItem* mnuHistorico;
    // The note with the tax authority (note_commands.cc): toolbar buttons and, in the
    // "NF-e" submenu of "Manutenção", their menu twins with the XML and DANFE items.
    QMenu* mnuNFe;
    platform::TButtonFlat *btnTransmitirNF, *btnConsultarNF, *btnCancelarNF, *btnCartaCorrecao, *btnInutilizarNF;
    platform::TMenuItem *mnuTransmitirNF, *mnuConsultarNF, *mnuCancelarNF, *mnuCartaCorrecao, *mnuInutilizarNF;

    // Header panel of the form page.
    platform::TPanel* panEmpresa;
    platform::TLabel *lblFilial, *lblEmpresa, *Label3, *Label4, *Label8, *Label1, *Label7, *Label5, *Label10, *Label6,
        *lblNumero;
    platform::TDBEdit *edtFilial, *edtNomeFilial, *edtNomeEmpresa, *edtCliente, *edtNomeCliente, *edtIndice,
        *edtNomeIndice, *edtBaixa, *edtNomeBaixa, *edtImposto, *edtEmbarque, *edtNumero;
    platform::TDBDateEditPlus *dbdEmiss, *dbdVenc, *dbdReceb;
    host::TBtnPesquisa *btpFilial, *btpCliente, *btpIndice, *btpBaixa;

    // The note's state, protocol and last reason on the form page, read only, from
    // cdsEstadoNF (GetEstadoNF of the current invoice; empty without a note).
    platform::ClientDataSet cdsEstadoNF{"cdsEstadoNF"};
    platform::DataSource* dtsEstadoNF;
    platform::TPanel* panNFe;
    platform::TLabel *lblSituacaoNFe, *lblProtocoloNFe, *lblMotivoNFe;
    platform::TDBEdit *edtSituacaoNFe, *edtProtocoloNFe, *edtDataProtocoloNFe, *edtCodMotivoNFe, *edtMotivoNFe;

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
    // Opens the report dialog for the current invoice (refused with changes pending or for
    // an invoice not yet numbered).
    void sbtImprimirClick(QObject* Sender) override;

    // An invoice became current: its items and NF messages, value formats and lookups.
    void cdsInvoiceAfterScroll(platform::ClientDataSet& DataSet);

    // Header checks: each returns when its field is acceptable, otherwise shows the
    // catalogue's text with the focus on the failing control and ends with the silent abort.
    void vd_filial(bool mandatory);
    void vd_cliente(bool mandatory);
    void vd_indice(bool mandatory);
    void vd_tpbaixarec(bool mandatory);
    void vd_dtemiss(bool mandatory);
    void vd_dtvenc(bool mandatory);
    void vd_dtreceb(bool mandatory);
    void vd_imposto();
    // Every header check in the order the header's post runs them, then the unit value of
    // the current item row.
    void ChecaCabecalho();

    // Header exits, the entry into the items area and the lookup buttons' picks.
    void edtFilialExit(QObject* Sender);
    void edtClienteExit(QObject* Sender);
    void edtIndiceExit(QObject* Sender);
    void edtBaixaExit(QObject* Sender);
    void dbdEmissExit(QObject* Sender);
    void dbdVencExit(QObject* Sender);
    void dbdRecebExit(QObject* Sender);
    void scbFormularioEnter(QObject* Sender);
    void btpFilialAfterPesq(QObject* Sender);
    void btpClienteAfterPesq(QObject* Sender);
    void btpIndiceAfterPesq(QObject* Sender);
    void btpBaixaAfterPesq(QObject* Sender);

    // Item and NF message checks.
    void vd_cdproduto(bool mandatory);
    void vd_preco();
    void vd_cdmensagem(bool mandatory);

    // Grid handlers.
    void dbgItensColExit(QObject* Sender);
    void dbgItensExit(QObject* Sender);
    void dbgItensEditButtonClick(QObject* Sender);
    void dbgMensagensColExit(QObject* Sender);
    void dbgMensagensExit(QObject* Sender);
    void dbgMensagensEditButtonClick(QObject* Sender);

    // Header post: its checks before, every item's value with tax recomputed after.
    void cdsInvoiceBeforePost(platform::ClientDataSet& DataSet);
    void cdsInvoiceAfterPost(platform::ClientDataSet& DataSet);
    // Row completions: checks, the invoice key, the row number, the value with tax.
    void cdsItensBeforePost(platform::ClientDataSet& DataSet);
    void cdsDadosAdiBeforePost(platform::ClientDataSet& DataSet);
    // The filter command (button, menu item, Ctrl+L): opens the filter dialog.
    void sbtFiltroClick(QObject* Sender);
    void mnuFiltroClick(QObject* Sender);
    // "Exportar lista" (button, menu item, Ctrl+E): the invoice list as shown, saved as CSV
    // or .xlsx.
    void sbtExportarClick(QObject* Sender);
    // The history command (history_command.cc): the current stored invoice's history.
    void sbtHistoricoClick(QObject* Sender);
    // A stored invoice is current and shown as stored (no pending change, browsing).
    bool HasStoredInvoiceCurrent();

    // Record lifecycle (record_lifecycle.cc): new invoice, pending changes, the header's
    // post with its numbering, Confirm, Cancel and Delete.
    void sbtIncluirClick(QObject* Sender) override;
    void sbtConfirmarClick(QObject* Sender) override;
    void sbtCancelarClick(QObject* Sender) override;
    void sbtExcluirClick(QObject* Sender) override;
    void cdsInvoiceNewRecord(platform::ClientDataSet& DataSet);
    void cdsInvoiceBeforeEdit(platform::ClientDataSet& DataSet);
    void cdsItensBeforeEdit(platform::ClientDataSet& DataSet);
    void cdsDadosAdiBeforeEdit(platform::ClientDataSet& DataSet);
    void cdsItensNewRecord(platform::ClientDataSet& DataSet);
    void cdsDadosAdiNewRecord(platform::ClientDataSet& DataSet);
    void cdsInvoiceBeforeApplyUpdates(platform::ClientDataSet& DataSet);
    void cdsItensBeforeApplyUpdates(platform::ClientDataSet& DataSet);
    void cdsDadosAdiBeforeApplyUpdates(platform::ClientDataSet& DataSet);

    // Screen state (screen_state.cc): which commands, pages, lookups and edits are usable.
    void ControlaBotoes();
    void dtsPadraoStateChange(QObject* Sender) override;
    void pgcPadraoChange(QObject* Sender) override;
    void dtsItensStateChange(QObject* Sender);
    void dtsDadosAdiStateChange(QObject* Sender);
    void panEmpresaEnter(QObject* Sender);
    void dbgItensEnter(QObject* Sender);
    void dbgMensagensEnter(QObject* Sender);

    // Display texts.
    std::string cdsInvoiceNRINSJURCLIEGetText(const platform::Field& Sender, bool DisplayText);
    std::string adqClientesNRINSJURCLIEGetText(const platform::Field& Sender, bool DisplayText);
    std::string adqClientesAuxNRINSJURCLIEGetText(const platform::Field& Sender, bool DisplayText);
    std::string cdsItensCDPRODUTOGetText(const platform::Field& Sender, bool DisplayText);
    std::string adqProdutosCDPRODUTOGetText(const platform::Field& Sender, bool DisplayText);
    std::string adqProdutosAuxCDPRODUTOGetText(const platform::Field& Sender, bool DisplayText);
    // Texts typed through those masks, written back as the raw values. A typed inscription
    // takes the one registered client that has it, or leaves the invoice without client.
    void cdsInvoiceNRINSJURCLIESetText(platform::Field& Sender, const std::string& Text);
    void cdsItensCDPRODUTOSetText(platform::Field& Sender, const std::string& Text);

    // Fiscal note (fiscal_note.cc): the receipt-date check and the generation command.
    void vd_dtreceb_nf();
    void btnGerarNFClick(QObject* Sender);
    void warnOfCertificate(const std::string& branch);
    // The NF-e XML of the current invoice's note saved to a file the user picks
    // (nfe_xml_command.cc); available once the invoice has its note, or when its last
    // note was cancelled.
    void btnSalvarXmlClick(QObject* Sender);
    // "Imprimir DANFE": the DANFE dialog (preview, print, PDF) on the current invoice's
    // note, read from the server; available as "Salvar XML da NF-e" is.
    void btnImprimirDanfeClick(QObject* Sender);
    // The note with the tax authority (note_commands.cc). The state of the current
    // invoice's note: the one read for it, else the list's; "" without a note.
    std::string currentNoteState();
    // Reads the current invoice's note state into cdsEstadoNF (emptied without a note): its
    // current note's, else the last one it was released from (cancelled, voided).
    void readNoteState();
    // The state in cdsEstadoNF was read for the current row.
    bool noteStateRead();
    // The current invoice's note XML can be saved: its note issued, or its last note
    // cancelled (the invoice released from it).
    bool noteXmlSaveable(bool noteIssued);
    void clearNoteState();
    void loadNoteState(const std::string& statePayload);  // "" empties it
    // "Transmitir/Reenviar NF-e": sends a pending note now, or makes a rejected one again
    // and sends it; "Consultar NF-e": the state and every call made for it.
    void btnTransmitirNFClick(QObject* Sender);
    void btnConsultarNFClick(QObject* Sender);
    // Cancellation, correction letter and voiding: each asks its text in a dialog that
    // counts characters and refuses what the authority would before anything is sent.
    void btnCancelarNFClick(QObject* Sender);
    void btnCartaCorrecaoClick(QObject* Sender);
    void btnInutilizarNFClick(QObject* Sender);
    // Unsent changes the close and the print command protect; the recomputed item rows of
    // an invoice with a note do not count.
    bool HasPendingChanges() const override;

    bool Editando() const { return boEditando; }

protected:
    bool askBeforeClose() override;

private:
    void createDataSets();
    void createQueries();
    void buildToolbarAdditions();
    void bindNoteXmlEvents();
    void buildNoteCommands();
    void buildNotePanel();
    void bindNoteCommandEvents();
    void enableNoteCommands(bool pending, bool empty);
    std::string shownNoteState(const platform::Field& listed);
    std::string noteKeyOfRow();  // "CDFILIAL|NRINVOICE" of the header row read now
    // A command's call on the current note under the busy animation; a failure reads the
    // note's state again (shown) before it travels on.
    std::string callOnNote(const char* busyKey, const std::function<host::ServerResult(host::InvoiceServer&)>& call);
    std::string currentNoteName();  // "0001/1/0000000015"
    // Shows the note's state as a command left it (a state packet), in Portuguese.
    void tellNoteState(const std::string& statePayload);
    struct NoteXml {
        std::string branch, note, xml;  // branch and note number trimmed
    };
    NoteXml currentNoteXml();  // GetXmlNF of the current invoice, under the busy animation
    void buildListPage();
    void buildHeaderPanel();
    void buildGrids();
    void wireHeaderHandlers();
    void wireGridHandlers();
    struct HeaderCode;
    void checkHeaderCode(const HeaderCode& member, bool mandatory);
    struct RowCode;
    void checkRowCode(const RowCode& member, bool mandatory);
    [[noreturn]] void raiseMsg(const char* key);
    void setItemValueFormats();
    void positionHeaderLookups();
    void bindLifecycleEvents();
    void bindScreenStateEvents();
    void bindFiscalNoteEvents();

    // fiscal_note.cc
    struct StoredInvoice {
        std::string branch, number;
        platform::Date due;
    };
    void checkBeforeNote();
    [[noreturn]] void showStoredInvoice(const StoredInvoice& invoice, const std::string& failure);
    std::string reloadStoredInvoice(const StoredInvoice& invoice);
    bool currentHasNote() const;

    // record_lifecycle.cc
    void refreshScreenState();
    // The first header edit still to fill: the branch of an invoice not numbered yet,
    // otherwise the client.
    void focusFirstFieldToFill();
    void markPending();
    void markRowsPending();
    void completeHeaderPost();
    void copyLookupKeys();
    void lookUpHeaderCodes();
    void numberNewInvoice();
    std::string nextFreeNumber();
    void sendChanges(platform::ClientDataSet& ds, const char* method, const char* table);
    bool settleUnknownOutcome(platform::ClientDataSet& ds, const char* method, const char* table,
                              const std::string& delta, const std::string& failure);
    platform::Packet storedRowsOf(const char* method, const platform::Delta& delta);
    void sendAll();
    void sendAllLogs();
    void renumberTakenInvoice();
    void reloadWhenCurrentChanged(const std::string& keyBefore);
    std::string currentInvoiceKey() const;
    std::string invoiceKeyAt(int row) const;
    // Makes the invoice of `key` current (by branch and number); false when it is not
    // listed. With `move` false only tells whether it is listed.
    bool moveToInvoice(const std::string& key, bool move = true);

    bool boEditando = false;  // pending changes in any of the three datasets
    // The header row in the log is a new invoice (inserted, not yet stored on the server).
    bool newInvoicePending_ = false;
    // The server refused that new invoice because another screen stored its number first.
    bool numberTaken_ = false;
    // The methods whose last send had an unknown outcome that could not be checked (or a
    // send that a host which ended abnormally had started): the next send of each log first
    // reads back what is stored.
    std::set<std::string> unverifiedSends_;
    // The invoice (noteKeyOfRow) whose note state cdsEstadoNF holds; "" when none.
    std::string noteStateKey_;

    // unsent_work.cc: the journal of this screen's unsent changes, and the changes a host
    // that ended abnormally left, offered back at the opening.
    void startUnsentJournal();
    void offerLeftChanges(const std::string& store);
    void putBackLeftChanges(const std::vector<host::LeftJournal>& journals);
    void listStoredInvoices(const std::vector<std::pair<std::string, std::string>>& keys);
    host::ScreenJournal* journal() { return journal_.get(); }
    bool askKeepUnsentChanges();
    std::unique_ptr<host::ScreenJournal> journal_;  // destroyed before the datasets it follows
};
