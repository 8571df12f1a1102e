// The header's checks on a new invoice, typed and posted as a user does: codes brought to
// width and looked up on exit, which check wins, where the focus goes, what is left behind.
#include "db/demo/demo_catalog.h"
#include "db/fields/invoice_fields.h"
#include "host/btn_pesquisa.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/field_text.h"
#include "tests/module/entry_fixture.h"

#include <QApplication>

namespace {

using cottest::EntryFixture;

// Each test starts a new invoice, sets fields by typing or directly, and then triggers the checks
// by tabbing, by post() or by calling a check. The outcome is read from the dialog, the focus and
// the dataset's state.
class HeaderChecks : public EntryFixture {
protected:
    // Posts the header as a toolbar command does, without taking the focus; true when
    // the post went through.
    bool post() {
        // A failed check shows its dialog and then throws Abort, which becomes false here, so
        // callers queue the expected dialog first. Any other exception passes through and fails
        // the test.
        try {
            f->cdsInvoice.Post();
            return true;
        } catch (const platform::Abort&) {
            return false;
        }
    }
    // Tabs from the place of shipment into the items area, which checks and posts the
    // header.
    void enterItems() {
        // The focus must first be on the edit just before the items area, so that a single Tab
        // crosses into it and sets off its entry handler.
        f->edtEmbarque->setFocus(Qt::OtherFocusReason);
        key(Qt::Key_Tab);
        flushEvents();
    }
    platform::Date today() const { return platform::today(); }
    // Dates are given in days from today, so -1 is yesterday and 0 today, and the tests don't age.
    // kNoDate clears the field instead.
    void setDate(const char* field, int offsetDays) {
        if (offsetDays == kNoDate) f->cdsInvoice.FieldByName(field).Clear();
        else f->cdsInvoice.FieldByName(field).SetAsDate(platform::Date{today().days + offsetDays});
    }
    // Over a million days, far outside the offsets in use, so it can't be mistaken for a real
    // date.
    static constexpr int kNoDate = 1 << 20;
};

// Each row types a code, leaves the edit with Tab and checks four things: the width, the dialog,
// the focus and the descriptive fields the lookup fills or clears.
TEST_F(HeaderChecks, LeavingACodeEditBringsItToWidthAndLooksItUp) {
    struct Case {
        const char* edit;
        const char* typed;
        const char* stored;
        const char* error;  // "" when the code is found or empty
        std::vector<std::pair<const char*, std::string>> after;
    };
    const demo::Catalog& cat = demo::catalog();
    // The width depends on the code: branch and index are brought to four characters, the
    // settlement type to two. Typing "77" as index stores "0077", fails the lookup, and must turn
    // the "7" set beforehand in IDPERVALOR into "0".
    const Case cases[] = {
        {"edtFilial", "1", "0001", "", {{"NMFILIAL", kBranchName}, {"NMEMPRESA", kCompanyName}}},
        {"edtFilial", "9", "0009", "Filial não cadastrada.", {{"NMFILIAL", ""}, {"NMEMPRESA", ""}}},
        // Registered, but its fiscal-note series is not registered for its company.
        {"edtFilial", "4", "0004", "Filial não cadastrada.", {{"NMFILIAL", ""}, {"NMEMPRESA", ""}}},
        {"edtFilial", "", "", "", {{"NMFILIAL", ""}}},
        {"edtIndice", "2", "0002", "", {{"NMINDICE", cat.indexes[1].name}, {"IDPERVALOR", "0"}}},
        {"edtIndice", "3", "0003", "", {{"NMINDICE", cat.indexes[2].name}, {"IDPERVALOR", "1"}}},
        {"edtIndice", "77", "0077", "Indíce não cadastrado.", {{"NMINDICE", ""}, {"IDPERVALOR", "0"}}},
        {"edtBaixa", "4", "04", "", {{"NMTPBAIXAREC", cat.settlements[3].name}}},
        {"edtBaixa", "99", "99", "Tipo de Baixa não cadastrada.", {{"NMTPBAIXAREC", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " typed \"" + c.typed + "\"");
        // A fresh record for every row, cancelled at the end of the loop, so no row sees the codes
        // or names of the one before.
        startNewInvoice();
        // A name left from before shows that a failed lookup clears it.
        setHeader("NMFILIAL", "antes");
        setHeader("NMEMPRESA", "antes");
        setHeader("NMINDICE", "antes");
        setHeader("IDPERVALOR", "7");
        setHeader("NMTPBAIXAREC", "antes");
        auto* edit = f->findChild<platform::TDBEdit*>(c.edit);
        typeInto(edit, QString::fromUtf8(c.typed));
        if (*c.error) dialogs_.expectError(c.error);
        key(Qt::Key_Tab);
        dialogs_.verify();
        // Checked for failures too: the widened code stays in the field even when nothing is
        // registered under it.
        EXPECT_EQ(header(edit->dataField().c_str()), c.stored);
        if (*c.error) {
            EXPECT_EQ(focused(), edit) << "the focus stays in the failing edit";
        } else {
            EXPECT_NE(focused(), edit);
        }
        for (const auto& [field, value] : c.after) {
            // For an empty code no lookup runs, so the row's own list is passed over and the
            // branch name set beforehand must still be there.
            if (*c.typed == '\0') continue;  // an empty code changes nothing
            EXPECT_EQ(header(field), value) << field;
        }
        if (*c.typed == '\0') {
            EXPECT_EQ(header("NMFILIAL"), "antes");
        }
        f->cdsInvoice.Cancel();
    }
}

// Contrasts the two ways to set an index: typing a code fills the name and type but not the
// abbreviation, while a pick brings the abbreviation along.
TEST_F(HeaderChecks, TypedIndexLeavesTheAbbreviationWhileItsPickCopiesIt) {
    startNewInvoice();
    setHeader("SGINDICE", "US$");
    typeInto(f->edtIndice, "2");
    key(Qt::Key_Tab);
    EXPECT_EQ(header("CDINDICE"), "0002");
    EXPECT_EQ(header("SGINDICE"), "US$");

    // Picks count from 0, so 2 is the third row: code 0003, matching indexes[2] of the catalog.
    dialogs_.expectPickOne(2, "Índice");
    f->btpIndice->Execute();
    EXPECT_EQ(header("CDINDICE"), "0003");
    EXPECT_EQ(header("SGINDICE"), "%");
    EXPECT_EQ(header("IDPERVALOR"), "1");
    EXPECT_EQ(header("NMINDICE"), demo::catalog().indexes[2].name);
}

TEST_F(HeaderChecks, PicksCopyThePickedRowWithoutLookingItUp) {
    const demo::Catalog& cat = demo::catalog();
    const demo::Client& client = cat.clients[12];  // a person (CPF)
    startNewInvoice();
    // Kept to show later that the settlement query's parameter was not touched, since running that
    // query for a picked code would have set it to "07".
    const std::string settlementParam = f->adqTPBaixaRec->ParamByName("P_CDTPBAIXAREC").AsString();

    dialogs_.expectPickOne(1, "Filial");
    f->btpFilial->Execute();
    EXPECT_EQ(header("CDFILIAL"), "0002");
    EXPECT_EQ(header("NMFILIAL"), "Filial Santos");
    EXPECT_EQ(header("NMEMPRESA"), cat.companies[0].name);

    // The same index as in cat.clients[12] above, so the picked row and the expected values belong
    // to one client.
    dialogs_.expectPickOne(12, "Cliente");
    f->btpCliente->Execute();
    EXPECT_EQ(header("CDCLIENTE"), client.code);
    EXPECT_EQ(header("IDTPIJURCLIE"), "F");
    EXPECT_EQ(header("NRINSJURCLIE"), client.inscription);
    EXPECT_EQ(header("NMFANTCLIE"), client.tradeName);

    // Row 6 counted from 0 is the seventh settlement type, hence code "07".
    dialogs_.expectPickOne(6, "Tipos de Baixa");
    f->btpBaixa->Execute();
    EXPECT_EQ(header("CDTPBAIXAREC"), "07");
    EXPECT_EQ(header("NMTPBAIXAREC"), cat.settlements[6].name);
    // The single-row query is not run by a pick.
    EXPECT_EQ(f->adqTPBaixaRec->ParamByName("P_CDTPBAIXAREC").AsString(), settlementParam);

    // A cancelled pick changes nothing.
    dialogs_.expectPickOne(-1, "Filial");
    f->btpFilial->Execute();
    EXPECT_EQ(header("CDFILIAL"), "0002");
}

TEST_F(HeaderChecks, EnteringTheItemsStopsAtTheFirstFailingCheckInItsOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> changes;
        const char* error;
        const char* focus;
    };
    const Case cases[] = {
        {"branch never entered", {{"CDFILIAL", ""}, {"CDCLIENTE", ""}}, "Filial deve ser informada.", "edtFilial"},
        {"empty client wins over an empty issue date",
         {{"CDCLIENTE", ""}, {"DTINVOICE", ""}},
         "Cliente deve ser informado.",
         "edtCliente"},
        {"empty index wins over an empty settlement type",
         {{"CDINDICE", ""}, {"CDTPBAIXAREC", ""}},
         "Índice deve ser informado.",
         "edtIndice"},
        {"unregistered settlement type is looked up again",
         {{"CDTPBAIXAREC", "98"}},
         "Tipo de Baixa não cadastrada.",
         "edtBaixa"},
        {"empty issue date", {{"DTINVOICE", ""}}, "Data de emissão deve ser informada.", "dbdEmiss"},
        {"empty due date", {{"DTVENINVOICE", ""}}, "Data de vencimento deve ser informada.", "dbdVenc"},
        {"due date before the issue date",
         {{"DTVENINVOICE", "-1"}},
         "Data de Vencimento deve ser maior ou igual a data de emissão.",
         "dbdVenc"},
        {"receipt date before the issue date",
         {{"DTRECINVOICE", "-1"}},
         "Data de Recebimento deve ser igual ou maior do que a Data de Emissão.",
         "dbdReceb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startNewInvoice();
        fillValidHeader();
        for (const auto& [field, value] : c.changes) {
            if (std::string(field).rfind("DT", 0) == 0) {
                setDate(field, value.empty() ? kNoDate : std::stoi(value));
            } else {
                setHeader(field, value);
            }
        }
        dialogs_.expectError(c.error);
        enterItems();
        dialogs_.verify();
        EXPECT_EQ(focusedName(), c.focus);
        EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert) << "the header stays unposted";
        f->cdsInvoice.Cancel();
    }
}

// The post ("Confirmar" from the toolbar) runs its checks in its own order: branch, client,
// settlement type, index, the dates, the receipt date, the tax. Each case fails two checks
// and the earlier one is told; entering the items checks the index before the settlement
// type and the tax before the dates, so the orders differ where it shows.
TEST_F(HeaderChecks, ThePostStopsAtTheFirstFailingCheckInItsOwnOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> changes;
        bool product;  // the current item row has a product, so the tax is checked
        const char* post;
        const char* enter;
    };
    const Case cases[] = {
        {"empty branch and client",
         {{"CDFILIAL", ""}, {"CDCLIENTE", ""}},
         false,
         "Filial deve ser informada.",
         "Filial deve ser informada."},
        {"empty client and unregistered settlement type",
         {{"CDCLIENTE", ""}, {"CDTPBAIXAREC", "98"}},
         false,
         "Cliente deve ser informado.",
         "Cliente deve ser informado."},
        {"unregistered settlement type and empty index",
         {{"CDTPBAIXAREC", "98"}, {"CDINDICE", ""}},
         false,
         "Tipo de Baixa não cadastrada.",
         "Índice deve ser informado."},
        {"empty issue date and empty tax",
         {{"DTINVOICE", ""}, {"VRPEACRINVOI", ""}},
         true,
         "Data de emissão deve ser informada.",
         "% de Imposto deve ser Informado."},
        {"receipt date before the issue date and empty tax",
         {{"DTRECINVOICE", "-1"}, {"VRPEACRINVOI", ""}},
         true,
         "Data de Recebimento deve ser igual ou maior do que a Data de Emissão.",
         "% de Imposto deve ser Informado."},
        {"receipt date before the issue date alone",
         {{"DTRECINVOICE", "-1"}},
         false,
         "Data de Recebimento deve ser igual ou maior do que a Data de Emissão.",
         "Data de Recebimento deve ser igual ou maior do que a Data de Emissão."},
    };
    for (const bool post : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(post ? "post: " : "entering the items: ") + c.what);
            startNewInvoice();
            fillValidHeader();
            for (const auto& [field, value] : c.changes) {
                if (std::string(field).rfind("DT", 0) == 0) {
                    setDate(field, value.empty() ? kNoDate : std::stoi(value));
                } else {
                    setHeader(field, value);
                }
            }
            if (c.product) {
                f->cdsItens.Append();
                f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
            }
            dialogs_.expectError(post ? c.post : c.enter);
            if (post) {
                EXPECT_THROW(f->sbtConfirmarClick(f->sbtConfirmar), platform::Abort);
            } else {
                EXPECT_THROW(f->scbFormularioEnter(f->scbFormulario), platform::Abort);
            }
            dialogs_.verify();
            EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert) << "the header stays unposted";
            if (platform::isEditing(f->cdsItens)) f->cdsItens.Cancel();
            f->cdsInvoice.Cancel();
        }
    }
}

// Covers the limits the failing cases leave out: an offset of 0 equals the issue date and must
// pass for both dates, and a missing receipt date is no error.
TEST_F(HeaderChecks, DatesEqualToTheIssueDatePassAndAnEmptyReceiptDatePasses) {
    for (int receipt : {kNoDate, 0}) {
        startNewInvoice();
        fillValidHeader();
        setDate("DTVENINVOICE", 0);
        setDate("DTRECINVOICE", receipt);
        enterItems();
        EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Browse);
        EXPECT_EQ(focusedName(), "dbgItens");
        // Only needed when the expectation above has failed, so that a header left open doesn't
        // disturb the next round.
        if (f->cdsInvoice.State() != platform::DataSetState::Browse) f->cdsInvoice.Cancel();
    }
}

// A post started by a command that takes no focus looks the branch, client and index up
// in their checks only while the focus is in their edit; the settlement type always. The
// branch and the index are looked up once more for the keys the post copies, and an
// unregistered one is refused there.
TEST_F(HeaderChecks, APostLooksUpTheCodeOfTheEditHoldingTheFocus) {
    // The edit is held as a pointer to member, so the table names the control and each use applies
    // it to the current screen.
    struct Case {
        const char* field;
        const char* code;
        platform::TDBEdit* TfrmInvoice::*edit;
        const char* error;
        bool keyLookedUp;
    };
    const Case cases[] = {
        {"CDFILIAL", "0009", &TfrmInvoice::edtFilial, "Filial não cadastrada.", true},
        {"CDCLIENTE", "999", &TfrmInvoice::edtCliente, "Cliente não cadastrado.", false},
        {"CDINDICE", "0099", &TfrmInvoice::edtIndice, "Indíce não cadastrado.", true},
    };
    // Each case posts twice: first with the focus elsewhere, where only the lookup for the copied
    // keys can refuse, then with the focus in the code's own edit, where its check must refuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        startNewInvoice();
        fillValidHeader();
        setHeader(c.field, c.code);
        if (c.keyLookedUp) {
            dialogs_.expectError(c.error);
            EXPECT_FALSE(post()) << "the key's lookup refuses it";
            dialogs_.verify();
        } else {
            // The client's code isn't among the keys looked up for the post, so the unregistered
            // "999" goes through here.
            EXPECT_TRUE(post()) << "not looked up while the focus is elsewhere";
        }

        // Set again because the first attempt may have ended in a post, as it does for the client.
        setHeader(c.field, c.code);
        (f->*c.edit)->setFocus(Qt::OtherFocusReason);
        dialogs_.expectError(c.error);
        EXPECT_FALSE(post());
        dialogs_.verify();
        EXPECT_EQ(focused(), f->*c.edit);
        // Asks for any editing state rather than Insert, because the client's header was already
        // posted once by the first attempt.
        EXPECT_TRUE(platform::isEditing(f->cdsInvoice));
        // Cancel drops the record being edited; CancelUpdates then removes what the client case
        // had already posted to the change log.
        f->cdsInvoice.Cancel();
        f->cdsInvoice.CancelUpdates();
    }

    startNewInvoice();
    fillValidHeader();
    // The focus isn't placed in the settlement edit, yet the code must be refused and the focus
    // moved there, because this lookup runs on every post.
    setHeader("CDTPBAIXAREC", "98");
    dialogs_.expectError("Tipo de Baixa não cadastrada.");
    EXPECT_FALSE(post());
    EXPECT_EQ(focused(), f->edtBaixa);
    EXPECT_EQ(header("NMTPBAIXAREC"), "");
}

// Calls the tax check directly, so no other check of the header can get in first. Without a
// product on the current item, even a missing or excessive tax is let through.
TEST_F(HeaderChecks, TaxIsCheckedOnlyWhileTheCurrentItemHasAProduct) {
    struct Case {
        const char* tax;
        bool product;
        const char* error;
    };
    // 0 and 100 are both accepted, with -1 and 101 just outside. An empty tax has a message of its
    // own.
    const Case cases[] = {
        {"", true, "% de Imposto deve ser Informado."},
        {"-1", true, "Imposto deve ser maior ou igual a zero."},
        {"101", true, "Imposto deve ser maior ou igual a zero."},
        {"0", true, ""},
        {"100", true, ""},
        {"", false, ""},
        {"101", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tax \"") + c.tax + (c.product ? "\" with a product" : "\" without"));
        startNewInvoice();
        fillValidHeader();
        setHeader("VRPEACRINVOI", c.tax);
        // The check looks at the current item, so one is appended in each case and given a product
        // only where the case asks for it.
        f->cdsItens.Append();
        if (c.product) f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
        // Puts the focus on an unrelated edit, so that a failing check visibly moves it to the tax
        // edit and a passing one visibly leaves it alone.
        f->edtEmbarque->setFocus(Qt::OtherFocusReason);
        if (*c.error) {
            dialogs_.expectError(c.error);
            EXPECT_THROW(f->vd_imposto(), platform::Abort);
            dialogs_.verify();
            EXPECT_EQ(focused(), f->edtImposto);
        } else {
            EXPECT_NO_THROW(f->vd_imposto());
            EXPECT_EQ(focused(), f->edtEmbarque);
        }
        // The appended item is given up before the header it belongs to.
        f->cdsItens.Cancel();
        f->cdsInvoice.Cancel();
    }
}

// The tax edit holds every tax the check accepts, decimals included, as typed.
TEST_F(HeaderChecks, EveryAcceptedTaxCanBeTypedWhole) {
    const std::pair<const char*, double> cases[] = {{"12,5", 12.5}, {"100,00", 100}, {"0,75", 0.75}, {"7", 7}};
    startNewInvoice();
    fillValidHeader();
    for (const auto& [typed, tax] : cases) {
        SCOPED_TRACE(typed);
        typeInto(f->edtImposto, QString::fromUtf8(typed));
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), f->dbdEmiss);
        EXPECT_DOUBLE_EQ(f->cdsInvoice.FieldByName("VRPEACRINVOI").AsFloat(), tax);
    }
}

// Leaving the edits and calling the checks directly must both do nothing while no record is being
// edited, or merely tabbing through a stored invoice would alter it.
TEST_F(HeaderChecks, InBrowseStateTheCodeChecksChangeNothing) {
    ASSERT_GT(f->cdsInvoice.RecordCount(), 0);
    f->ShowPage(f->tshFormulario);
    const std::string branch = header("CDFILIAL");
    // The parameter of the branch query is remembered, because a lookup would show there even if
    // it found the same branch again.
    const std::string param = f->adqEmpresa->ParamByName("P_FILIAL").AsString();
    for (platform::TDBEdit* e : {f->edtFilial, f->edtCliente, f->edtIndice, f->edtBaixa}) {
        e->setFocus(Qt::OtherFocusReason);
        key(Qt::Key_Tab);
    }
    f->vd_filial(true);
    f->vd_tpbaixarec(true);
    EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Browse);
    EXPECT_EQ(header("CDFILIAL"), branch);
    EXPECT_EQ(f->adqEmpresa->ParamByName("P_FILIAL").AsString(), param);
}

TEST_F(HeaderChecks, AnInvalidDateTextRefusesLeavingTheDateEdit) {
    startNewInvoice();
    // 31 February is no calendar date, so the text can't be converted and the edit keeps the
    // focus. The dialog is expected without a text, which leaves the wording open.
    typeInto(f->dbdVenc, "31/02/2026");
    dialogs_.expectError();
    key(Qt::Key_Tab);
    dialogs_.verify();
    EXPECT_EQ(focused(), f->dbdVenc);
}

}  // namespace

namespace {

// A filter that finds no invoice leaves nothing to check. The screen state keeps the form page of an empty list
// disabled, so the items area is not entered from it; its entry handler still checks nothing there (no dialog).
TEST_F(HeaderChecks, EnteringTheItemsOfAnEmptyListChecksNothing) {
    // A packet with the header's fields but no rows stands for the filter's empty result, so the
    // dataset is open yet has no current invoice.
    f->cdsInvoice.SetData(platform::Packet(invoice::headerFields()).encode());
    EXPECT_FALSE(f->pgcPadrao->isTabEnabled(f->pgcPadrao->indexOf(f->tshFormulario)));
    // Called directly because the disabled page can't be entered by the user; with no invoice the
    // handler must return without a dialog or an exception.
    EXPECT_NO_THROW(f->scbFormularioEnter(f->scbFormulario));
}

}  // namespace
