#include "invoice/frm_invoice.h"

#include "filter/cli_cot06002.h"
#include "host/application.h"
#include "host/consiste.h"
#include "host/showavi.h"
#include "host/velmora.h"
#include "invoice/cli_cot06000.h"
#include "invoice/display_text.h"
#include "invoice/invoice_messages.h"
#include "invoice/record_lifecycle.h"
#include "platform/data/today.h"
#include "platform/widgets/data_source.h"

#include <QMainWindow>

#include <exception>

TfrmInvoice::TfrmInvoice(QWidget* parent) : host::TfrmPadrao(parent) {
    // The screen's help text (F1); named here so that every program linking the screen
    // carries it, not only the module library.
    Q_INIT_RESOURCE(invoice_help);
    setObjectName("frmInvoice");
    QFont designFont = font();  // the screen is laid out for 8-point text
    designFont.setPointSize(8);
    setFont(designFont);
    setCaption("Invoice");
    setScreenCode("COT06000");
    msgPadrao.Messages = cot::invoiceMessageLines();
    createDataSets();
    createQueries();
    buildToolbarAdditions();
    buildNoteCommands();
    buildListPage();
    buildHeaderPanel();
    buildNotePanel();
    buildGrids();
    wireHeaderHandlers();
    wireGridHandlers();
    bindLifecycleEvents();
    bindScreenStateEvents();
    bindFiscalNoteEvents();
    bindNoteXmlEvents();
    bindNoteCommandEvents();
    clearNoteState();
    setFormSize(918, 594);
}

TfrmInvoice::~TfrmInvoice() = default;

void TfrmInvoice::FormCreate(QObject* Sender) {
    host::TfrmPadrao::FormCreate(Sender);
    boEditando = false;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [this] {
        netInvoice.Open();
        const platform::Date now = platform::today();
        host::ServerResult result = netInvoice.AppServer().GetInvoice(std::string(), std::string(), std::string(),
                                                                      std::string(), std::string(), now, now);
        cdsInvoice.SetData(host::Consiste::CheckResultServ(std::move(result), true, 0));
    });
    startUnsentJournal();
}

void TfrmInvoice::netInvoiceBeforeConnect(host::TNetConnection& Sender) {
    Sender.setHost(host::Velmora::WebURL());
    Sender.setPort(host::Velmora::WebPort());
}

bool TfrmInvoice::askBeforeClose() { return askKeepUnsentChanges() || host::TfrmPadrao::askBeforeClose(); }

void TfrmInvoice::FormClose(QObject* Sender, host::TCloseAction& Action) {
    cot::freeFiltroInvoice();
    cdsInvoice.Close();
    netInvoice.Close();
    boIdCriado = false;
    host::TfrmPadrao::FormClose(Sender, Action);
}

void TfrmInvoice::cdsInvoiceAfterScroll(platform::ClientDataSet& DataSet) {
    // Loading an empty list makes no invoice current: nothing to fetch, and the items and
    // NF messages of an invoice shown before must not stay on screen under no invoice.
    if (DataSet.currentRow() < 0) {
        cdsItens.Close();
        cdsDadosAdi.Close();
        clearNoteState();
        return;
    }
    const std::string branch = DataSet.FieldByName("CDFILIAL").AsString();
    const std::string number = DataSet.FieldByName("NRINVOICE").AsString();
    std::exception_ptr failure;
    try {
        host::Showavi::UnderShowAvi(host::Showavi::AviRecord, [&] {
            cdsItens.SetData(host::Consiste::CheckResultServ(netInvoice.AppServer().GetItens(branch, number), true, 0));
            cdsDadosAdi.SetData(
                host::Consiste::CheckResultServ(netInvoice.AppServer().GetDadosAdi(branch, number), true, 0));
        });
        setItemValueFormats();
    } catch (...) {
        // Never this invoice's header over another invoice's items and NF messages: the
        // grids go empty until the next move loads them.
        cdsItens.Close();
        cdsDadosAdi.Close();
        failure = std::current_exception();
    }
    // The local lookups, the note's state and the command states follow the invoice on
    // screen either way.
    positionHeaderLookups();
    if (failure) clearNoteState();
    else readNoteState();
    dtsPadrao->fireStateChange(dtsPadrao);
    if (failure) std::rethrow_exception(failure);
}

// The item values show the current invoice's currency abbreviation as written; an empty
// one still leaves the leading blank.
void TfrmInvoice::setItemValueFormats() {
    const std::string format = cot::itemValueFormat(cdsInvoice.FieldByName("SGINDICE").AsStringView());
    cdsItens.FieldByName("VRUNITEINVOI").DisplayFormat = format;
    cdsItens.FieldByName("VRITEM").DisplayFormat = format;
}

// The branch, index and settlement lookups stand on the rows of the invoice on screen.
void TfrmInvoice::positionHeaderLookups() {
    struct Lookup {
        host::TADOIBQuery* query;
        const char* param;
        const char* field;
    };
    const Lookup lookups[] = {
        {adqEmpresa.get(), "P_FILIAL", "CDFILIAL"},
        {adqIndice.get(), "P_INDICE", "CDINDICE"},
        {adqTPBaixaRec.get(), "P_CDTPBAIXAREC", "CDTPBAIXAREC"},
    };
    for (const Lookup& l : lookups) {
        l.query->Close();
        l.query->ParamByName(l.param).SetAsString(cdsInvoice.FieldByName(l.field).AsString());
        l.query->Open();
    }
}

void TfrmInvoice::sbtFiltroClick(QObject*) { CriaFiltroInvoice(); }
void TfrmInvoice::mnuFiltroClick(QObject*) { CriaFiltroInvoice(); }
