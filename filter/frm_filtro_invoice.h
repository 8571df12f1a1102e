// TfrmFiltroInvoice: the invoice list's filter dialog "COT06002". It keeps the last
// confirmed criteria while the invoice screen lives, shows them at every opening, and on
// confirmation replaces the screen's invoice list with the server's answer.
#pragma once

#include "host/adoib_query.h"
#include "host/frm_roti_geral.h"
#include "platform/data/field_def.h"

#include <memory>
#include <string>

namespace platform {
class DataSource;
class Field;
class TDateEditPlus;
class TGroupBox;
class TLabel;
class TRadioButton;
}  // namespace platform

namespace host {
class TBtnPesquisa;
}

// The criteria in the order GetInvoice takes them.
struct TFiltro {
    std::string IdGerNF;  // "S" generated, "N" not generated
    std::string ListaClie;  // picked client codes, multi-pick list format
    std::string IdTCliente;  // "T": all clients; empty: those of ListaClie
    std::string ListaFil;  // picked branch codes, multi-pick list format
    std::string IdTFilial;  // "T": all branches; empty: those of ListaFil
    platform::Date DtVencIni;
    platform::Date DtVencFim;
};

class TfrmFiltroInvoice : public host::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmFiltroInvoice(QWidget* parent = nullptr);
    ~TfrmFiltroInvoice() override;

    platform::TGroupBox* grbNF;
    platform::TRadioButton *rbtSim, *rbtNao;
    platform::TGroupBox* grbCliente;
    platform::TRadioButton *rbtTCliente, *rbtListaClie;
    host::TBtnPesquisa* btpCliente;
    platform::TGroupBox* grbFilial;
    platform::TRadioButton *rbtTFilial, *rbtListaFil;
    host::TBtnPesquisa* btpFilial;
    platform::TGroupBox* grbData;
    platform::TLabel *lblDeFat, *lblAteFat;
    platform::TDateEditPlus *depVencIni, *depVencFim;
    // What each kept list holds (count and names), greyed while its "Lista" is not chosen.
    platform::TLabel *lblListaClie, *lblListaFil;

    // Pick lists of every branch and every client, on the local database.
    std::unique_ptr<host::TADOIBQuery> adqFilial, adqCliente;
    platform::DataSource *dtsFilial, *dtsCliente;

    void FormCreate(QObject* Sender) override;
    void FormActivate(QObject* Sender) override;
    void FormClose(QObject* Sender, host::TCloseAction& Action) override;
    void rbtTClienteClick(QObject* Sender);
    void rbtListaClieClick(QObject* Sender);
    void rbtTFilialClick(QObject* Sender);
    void rbtListaFilClick(QObject* Sender);
    void btpClienteClick(QObject* Sender);
    void btpFilialClick(QObject* Sender);
    void depVencIniExit(QObject* Sender);
    void depVencFimExit(QObject* Sender);
    void sbtConfirmaClick(QObject* Sender) override;
    std::string adqClienteNRINSJURCLIEGetText(const platform::Field& Sender, bool DisplayText);

    // The kept criteria (read by tests and by nothing else).
    const TFiltro& KeptFilter() const { return Filtro; }

private:
    void buildLayout();
    void createQueries();
    void wireHandlers();
    void checkCriteria();
    void takeCriteria();
    void replaceInvoiceList();
    void showKeptLists();

    TFiltro Filtro;
};
