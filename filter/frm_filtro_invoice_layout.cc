// The filter dialog's controls: positions and sizes inside grbDadosRel, captions, fonts,
// tab order and the state at creation.
#include "filter/frm_filtro_invoice.h"
#include "host/btn_pesquisa.h"
#include "platform/widgets/controls.h"

#include <tuple>

namespace {

constexpr int kCriteriaWidth = 320;  // room for the date box (173 + 141) and a margin
constexpr int kCriteriaHeight = 168;  // the designed 133 and a line for each kept list
constexpr int kListLineTop = 132;
constexpr int kListLineHeight = 16;

platform::TGroupBox* newBox(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
    auto* box = new platform::TGroupBox(caption, parent);
    box->setObjectName(name);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);  // the caption and the captions inside are bold
    box->setGeometry(geometry);
    return box;
}

platform::TRadioButton* newRadio(QWidget* parent, const char* name, const char* caption, int left) {
    auto* radio = new platform::TRadioButton(parent);
    radio->setObjectName(name);
    radio->setCaption(caption);
    // The left radio covers 6 to 65 and the right one 70 to 126, which keeps clear of the lookup
    // button that newLookup puts at 130.
    radio->setGeometry(left, 16, left == 6 ? 59 : 56, 17);
    return radio;
}

host::TBtnPesquisa* newLookup(QWidget* parent, const char* name) {
    auto* button = new host::TBtnPesquisa(parent);
    button->setObjectName(name);
    button->setGeometry(130, 13, 21, 21);
    button->setToolTip(QStringLiteral("Pesquisar"));
    button->setEnabled(false);
    return button;
}

platform::TDateEditPlus* newDateEdit(QWidget* parent, const char* name, int top) {
    auto* edit = new platform::TDateEditPlus(parent);
    edit->setObjectName(name);
    QFont regular = edit->font();
    regular.setBold(false);
    edit->setFont(regular);
    edit->setGeometry(30, top, 100, 21);
    edit->setColor(platform::clInfoBk);
    return edit;
}

// A label ends at 6 + 22 = 28, just before the date edit at 30. Callers pass a top 3 pixels below
// that of the edit (24 for 21, 50 for 47), which sets the 13 pixel text near the middle of the 21
// pixel edit.
platform::TLabel* newLabel(QWidget* parent, const char* name, const char* caption, int top) {
    auto* label = new platform::TLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(6, top, 22, 13);
    return label;
}

}  // namespace

void TfrmFiltroInvoice::buildLayout() {
    grbDadosRel->setFixedSize(kCriteriaWidth, kCriteriaHeight);

    grbNF = newBox(grbDadosRel, "grbNF", "Gerou Nota Fiscal?", {6, 7, 161, 40});
    rbtSim = newRadio(grbNF, "rbtSim", "Sim", 6);
    rbtNao = newRadio(grbNF, "rbtNao", "Não", 70);
    rbtSim->setChecked(true);  // as designed; every showing sets the kept choice

    grbCliente = newBox(grbDadosRel, "grbCliente", " Cliente ", {6, 47, 161, 40});
    rbtTCliente = newRadio(grbCliente, "rbtTCliente", "Todos", 6);
    rbtListaClie = newRadio(grbCliente, "rbtListaClie", "Lista", 70);
    btpCliente = newLookup(grbCliente, "btpCliente");

    grbFilial = newBox(grbDadosRel, "grbFilial", "Filial", {5, 87, 162, 40});
    rbtTFilial = newRadio(grbFilial, "rbtTFilial", "Todas", 6);
    rbtListaFil = newRadio(grbFilial, "rbtListaFil", "Lista", 70);
    btpFilial = newLookup(grbFilial, "btpFilial");

    grbData = newBox(grbDadosRel, "grbData", "Data Vencimento", {173, 7, 141, 80});
    lblDeFat = newLabel(grbData, "lblDeFat", "de", 24);
    lblAteFat = newLabel(grbData, "lblAteFat", "até", 50);
    depVencIni = newDateEdit(grbData, "depVencIni", 21);
    depVencFim = newDateEdit(grbData, "depVencFim", 47);

    for (auto [label, name, line] :
         {std::tuple{&lblListaClie, "lblListaClie", 0}, std::tuple{&lblListaFil, "lblListaFil", 1}}) {
        *label = new platform::TLabel(grbDadosRel);
        (*label)->setObjectName(name);
        (*label)->setGeometry(6, kListLineTop + line * kListLineHeight, kCriteriaWidth - 12, kListLineHeight);
    }

    // The lookup buttons' own settings; a click runs only the dialog's multi pick.
    btpCliente->Title = "Cliente";
    btpCliente->EmptyError = "Não há cliente cadastrado.";
    btpCliente->setAssociate(rbtListaClie);
    btpFilial->Title = "Filial";
    btpFilial->EmptyError = "Não há filial cadastrada";
    btpFilial->setAssociate(rbtListaFil);

    // Box by box, each lookup button right after its list's choice (Tab reaches it while
    // enabled, Space opens its pick), then the dialog's buttons.
    btpCliente->setFocusPolicy(Qt::TabFocus);
    btpFilial->setFocusPolicy(Qt::TabFocus);
    QWidget* order[] = {rbtSim,      rbtNao,    rbtTCliente, rbtListaClie, btpCliente,  rbtTFilial,
                        rbtListaFil, btpFilial, depVencIni,  depVencFim,   sbtConfirma, sbtFechar};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}
