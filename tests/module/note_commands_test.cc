// The note with the tax authority on the screen: the state in the list and on the form page,
// the commands offered by state and role, the text dialogs' limits, and a note made on the
// screen sent to the authority's stand-in and shown authorized. The demo server sends only
// when asked (nfe_envio manual), so every state a test sees is the one it set or caused.
#include "db/demo/demo_certificates.h"
#include "host/consiste.h"
#include "host/user_session.h"
#include "invoice/note_requests.h"
#include "platform/data/text_format.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/text_dialog.h"
#include "server/nfe/authority_client.h"
#include "server/nfe/authorizers.h"
#include "server/settings.h"
#include "server/storage/database.h"
#include "tests/module/demo_env.h"
#include "tests/module/entry_fixture.h"
#include "tests/module/invoice_typing.h"
#include "tests/nfe_authority/standin_process.h"
#include "tests/server/nfe_test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::ClientDataSet;

std::string trimmed(const std::string& s) { return std::string(platform::trimmed(s)); }

// The stand-in for the whole program, started before the demo server so the server's NF-e
// services can point at it.
struct Authority {
    fs::path folder;
    std::unique_ptr<standin::StandinProcess> process;

    Authority() {
        folder = fs::temp_directory_path() / ("note_commands_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string ca =
            std::string(SOURCE_DIR) + "/scripts/make-test-ca " + (folder / "ca").string() + " 127.0.0.1 >/dev/null";
        if (std::system(ca.c_str()) != 0) throw std::runtime_error("make-test-ca failed");
        const fs::path certificates = demo::demoCertificateFolder(cottest::demoDatabase());
        fs::create_directories(certificates);
        process = std::make_unique<standin::StandinProcess>(
            STANDIN_BIN,
            std::vector<std::string>{"--base", (folder / "base.jsonl").string(), "--cert",
                                     (folder / "ca" / "127.0.0.1.pem").string(), "--key",
                                     (folder / "ca" / "127.0.0.1.key").string(), "--trust-p12-folder",
                                     certificates.string(), "--schemas", nfetest::schemaFolder(), "--port", "0"});
    }
    ~Authority() {
        process.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void pointServerAtIt(server::ServerSettings& s) const {
        s.nfeAutomatic = false;
        s.nfeCaBundle = (folder / "ca" / "ca.pem").string();
        s.nfeStatusIntervalS = 0;
        for (const char* uf : {"SP", "PR"}) {
            const std::string authorizer = server::nfe::Authorizers::builtIn().authorizerOf(uf, false);
            for (const char* service : {"NFeStatusServico", "NFeAutorizacao", "NFeRetAutorizacao",
                                        "NFeConsultaProtocolo", "NFeRecepcaoEvento", "NFeInutilizacao"})
                s.nfeUrls[authorizer + ":homologacao:" + service] = process->url();
        }
    }
};

Authority& authority() {
    static Authority a;
    return a;
}

bool hasNote(const ClientDataSet& header) {
    auto& h = const_cast<ClientDataSet&>(header);
    return !host::Consiste::EmptyString(h.FieldByName("NRLANCTONF").AsStringView());
}

// Which commands on the note are enabled (each button and its menu item agree).
struct Offered {
    bool transmit, consult, cancel, letter, voiding;
    bool operator==(const Offered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Offered& o) {
    return out << "transmitir " << o.transmit << ", consultar " << o.consult << ", cancelar " << o.cancel << ", carta "
               << o.letter << ", inutilizar " << o.voiding;
}

class NoteCommands : public cottest::EntryFixture {
protected:
    static void SetUpTestSuite() {
        cottest::adjustDemoServer([](server::ServerSettings& s) { authority().pointServerAtIt(s); });
        EntryFixture::SetUpTestSuite();
    }

    void TearDown() override {
        host::setUserSession({});
        EntryFixture::TearDown();
    }

    bool moveTo(const std::function<bool(const ClientDataSet&)>& wanted) {
        for (int r = 1; r <= f->cdsInvoice.RecordCount(); ++r) {
            f->cdsInvoice.setRecNo(r);
            if (wanted(f->cdsInvoice)) return true;
        }
        return false;
    }
    bool moveToInvoice(const std::string& branch, const std::string& number) {
        return moveTo([&](const ClientDataSet& h) {
            auto& hh = const_cast<ClientDataSet&>(h);
            return hh.FieldByName("CDFILIAL").AsString() == branch && hh.FieldByName("NRINVOICE").AsString() == number;
        });
    }

    // A new invoice like a listed one, with a receipt date, stored, and its note made on the
    // screen (pending: this server sends only when asked); each test makes its own, so none
    // depends on what others left of the demo's invoices.
    void makeNote() {
        ASSERT_TRUE(moveTo([&](const ClientDataSet&) { return f->cdsItens.RecordCount() > 0; }))
            << "the demo list has an invoice with items";
        cottest::enterNewInvoiceLikeCurrent(*f, 2);
        f->cdsInvoice.Edit();
        f->cdsInvoice.FieldByName("DTRECINVOICE").SetAsDate(f->cdsInvoice.FieldByName("DTINVOICE").AsDate());
        f->cdsInvoice.Post();
        f->sbtConfirmar->click();
        ASSERT_FALSE(f->Editando());
        dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
        f->btnGerarNF->Click();
        flushEvents();
        dialogs_.verify();
        ASSERT_FALSE(trimmed(header("NRLANCTONF")).empty());
    }

    // The current invoice's note as the store holds it, set directly; held by another server
    // unless `free`, so nothing here would send it.
    void storeNoteState(const std::string& state, int code, const std::string& reason, const std::string& protocol,
                        const std::string& protocolTime, bool free = false) {
        auto db = server::openDatabase(cottest::demoDatabase());
        auto st = db->prepare(
            std::string("UPDATE NOTAFISCAL SET IDSITUACAONFE = ?, CDMOTIVONFE = ?, DSMOTIVONFE = ?, NRPROTOCOLONFE = ?,"
                        " DTPROTOCOLONFE = ?, ") +
            (free ? "NMSERVIDORNFE = NULL, NRPRAZONFE = NULL"
                  : "NMSERVIDORNFE = 'outro-servidor', NRPRAZONFE = 99999999999") +
            " WHERE CDFILIALINV = ? AND NRINVOICE = ? AND DTLIBERACAONF IS NULL");
        st->bindText(1, state);
        if (code) st->bindInt64(2, code);
        else st->bindNull(2);
        const std::string* texts[] = {&reason, &protocol, &protocolTime};
        for (int i = 0; i < 3; ++i) {
            if (texts[i]->empty()) st->bindNull(3 + i);
            else st->bindText(3 + i, *texts[i]);
        }
        st->bindText(6, header("CDFILIAL"));
        st->bindText(7, header("NRINVOICE"));
        st->step();
    }

    // The screen opened again, on the invoice it stood on: the list read anew.
    void reopenOn(const std::string& branch, const std::string& number) {
        closeScreen();
        f = openScreen();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(moveToInvoice(branch, number));
    }

    std::string listStateCell() {
        const int column = 7;
        EXPECT_EQ(f->dbgPadrao->Columns()[column].FieldName, "IDSITUACAONFE");
        return f->dbgPadrao->model()
            ->data(f->dbgPadrao->model()->index(f->cdsInvoice.RecNo() - 1, column))
            .toString()
            .toStdString();
    }

    Offered offered() {
        const Offered o{f->btnTransmitirNF->isEnabled(), f->btnConsultarNF->isEnabled(), f->btnCancelarNF->isEnabled(),
                        f->btnCartaCorrecao->isEnabled(), f->btnInutilizarNF->isEnabled()};
        const Offered menu{f->mnuTransmitirNF->isEnabled(), f->mnuConsultarNF->isEnabled(), f->mnuCancelarNF->isEnabled(),
                           f->mnuCartaCorrecao->isEnabled(), f->mnuInutilizarNF->isEnabled()};
        EXPECT_TRUE(o == menu) << "each button and its menu item agree";
        return o;
    }
};

// Every state as the list, the form page and the commands show it; an invoice without a
// note shows none and offers nothing.
TEST_F(NoteCommands, EachStateIsShownInTheListAndOnTheFormAndDecidesTheCommands) {
    ASSERT_TRUE(moveTo(hasNote)) << "the demo list has an invoice with a note";
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    struct Case {
        const char* state;
        int code;
        const char* reason;
        const char* protocol;
        const char* time;
        Offered commands;  // transmit, consult, cancel, letter, voiding
    };
    const Case cases[] = {
        {"Pendente", 0, "", "", "", {true, true, false, false, false}},
        {"Em processamento", 103, "Lote recebido com sucesso", "", "", {true, true, false, false, false}},
        {"Autorizada",
         100,
         "Autorizado o uso da NF-e",
         "135270000000123",
         "2027-01-03T09:15:02-03:00",
         {false, true, true, true, false}},
        {"Rejeitada",
         539,
         "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso",
         "",
         "",
         {true, true, false, false, true}},
        {"Denegada", 302, "Uso Denegado: Irregularidade fiscal do destinatário", "", "", {false, true, false, false, false}},
        {"Cancelada",
         135,
         "Evento registrado e vinculado a NF-e",
         "135270000000123",
         "2027-01-03T09:15:02-03:00",
         {false, true, false, false, false}},
        {"Inutilizada", 102, "Inutilização de número homologado", "", "", {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        storeNoteState(c.state, c.code, c.reason, c.protocol, c.time);
        reopenOn(branch, number);
        EXPECT_EQ(listStateCell(), c.state);
        f->ShowPage(f->tshFormulario);
        EXPECT_EQ(f->edtSituacaoNFe->Text(), c.state);
        EXPECT_EQ(f->edtCodMotivoNFe->Text(), c.code ? std::to_string(c.code) : "");
        EXPECT_EQ(f->edtMotivoNFe->Text(), c.reason);
        EXPECT_EQ(f->edtMotivoNFe->toolTip().toStdString(), c.reason) << "the whole reason in its tip";
        EXPECT_EQ(f->edtProtocoloNFe->Text(), c.protocol);
        EXPECT_EQ(f->edtDataProtocoloNFe->Text(), *c.time ? "03/01/2027 09:15:02 -03:00" : "");
        EXPECT_EQ(offered(), c.commands);
    }

    ASSERT_TRUE(moveTo([](const ClientDataSet& h) { return !hasNote(h); }));
    EXPECT_EQ(listStateCell(), "");
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "");
    EXPECT_EQ(offered(), (Offered{false, false, false, false, false}));
}

// A user whose roles do not include sending may still consult; one without the reads of
// the note gets neither.
TEST_F(NoteCommands, TheRolesDecideWhoSendsAndWhoConsults) {
    ASSERT_TRUE(moveTo(hasNote));
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    storeNoteState("Pendente", 0, "", "", "");
    const std::vector<std::string> reads = {"GetInvoice", "GetItens", "GetDadosAdi", "GetEstadoNF", "GetChamadasNF"};
    struct Case {
        std::vector<std::string> extra;
        bool transmit, consult;
    };
    const Case cases[] = {{{}, false, true}, {{"TransmitirNF"}, true, true}};
    for (const Case& c : cases) {
        host::SessionInfo s;
        s.ok = s.loginRequired = true;
        s.user = "fiscal";
        s.methods = reads;
        s.methods.insert(s.methods.end(), c.extra.begin(), c.extra.end());
        host::setUserSession(s);
        reopenOn(branch, number);
        const Offered o = offered();
        EXPECT_EQ(o.transmit, c.transmit);
        EXPECT_EQ(o.consult, c.consult);
    }
    host::SessionInfo listOnly;
    listOnly.ok = listOnly.loginRequired = true;
    listOnly.methods = {"GetInvoice", "GetItens", "GetDadosAdi", "TransmitirNF"};
    host::setUserSession(listOnly);
    reopenOn(branch, number);
    EXPECT_TRUE(f->btnTransmitirNF->isEnabled());
    EXPECT_FALSE(f->btnConsultarNF->isEnabled());
}

// A rejected note is made anew and sent by the same command, and shown authorized.
TEST_F(NoteCommands, ARejectedNoteIsMadeAgainAndSentByTheSameCommand) {
    ASSERT_NO_FATAL_FAILURE(makeNote());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    // As the checks before sending leave a note their rules refuse.
    storeNoteState("Rejeitada", 232, "Rejeição: IE do destinatário não informada", "", "", true);
    reopenOn(branch, number);
    EXPECT_EQ(listStateCell(), "Rejeitada");
    ASSERT_TRUE(f->btnTransmitirNF->isEnabled()) << "a rejected note is offered to be made again";

    dialogs_.expectInformation("Autorizada");
    f->btnTransmitirNF->Click();
    flushEvents();
    dialogs_.verify();
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Autorizada");
    EXPECT_EQ(f->edtProtocoloNFe->Text().size(), 15u);
    EXPECT_EQ(listStateCell(), "Autorizada");
}

// The texts the authority takes: a justification of 15 to 255 characters (letters, not
// bytes: "ç" is one), a correction letter of 15 to 1,000, blanks folded as they are sent;
// anything else is refused before anything goes, with the count it has.
TEST_F(NoteCommands, TheTextDialogsRefuseTooShortAndTooLongTextsBeforeSending) {
    const auto cancel = cot::cancellationRequest("0001/1/0000000007");
    const auto letter = cot::correctionRequest("0001/1/0000000007");
    struct Case {
        const char* name;
        const platform::TextRequest& request;
        std::string typed;
        std::string refusal;  // "" accepted
        std::string sent;  // when accepted
    };
    const std::string fifteenAccented = "Preço errado já";  // 15 characters, 17 bytes
    const Case cases[] = {
        {"14 characters", cancel, "Erro de digita", "A justificativa deve ter de 15 a 255 caracteres; tem 14.", ""},
        {"15 with accents", cancel, fifteenAccented, "", fifteenAccented},
        {"blanks folded", cancel, "  Nota   emitida\n em  duplicidade ", "", "Nota emitida em duplicidade"},
        {"blanks do not count", cancel, "   Erro de digita   ",
         "A justificativa deve ter de 15 a 255 caracteres; tem 14.", ""},
        {"255", cancel, std::string(255, 'a'), "", std::string(255, 'a')},
        {"256", cancel, std::string(256, 'a'), "A justificativa deve ter de 15 a 255 caracteres; tem 256.", ""},
        {"letter 1000", letter, std::string(1000, 'b'), "", std::string(1000, 'b')},
        {"letter 1001", letter, std::string(1001, 'b'),
         "O texto da carta de correção deve ter de 15 a 1000 caracteres; tem 1001.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.expectText({c.typed, {}});
        if (!c.refusal.empty()) dialogs_.expectError(c.refusal + " Nada foi enviado ao autorizador.");
        platform::TextAnswer answer;
        EXPECT_EQ(cot::askNoteText(c.request, answer), c.refusal.empty());
        dialogs_.verify();
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.text, c.sent);
        }
    }
    dialogs_.expectText({}, true);  // cancelled: nothing told, nothing sent
    platform::TextAnswer untouched{"antes", {}};
    EXPECT_FALSE(cot::askNoteText(cancel, untouched));
    dialogs_.verify();
    EXPECT_EQ(untouched.text, "antes");

    // Voiding: series and range start at the rejected note's number; a range that ends
    // before it starts is refused.
    const auto voiding = cot::voidingRequest(1, 7);
    ASSERT_EQ(voiding.numbers.size(), 3u);
    EXPECT_EQ(voiding.numbers[0].value, 1);
    EXPECT_EQ(voiding.numbers[1].value, 7);
    EXPECT_EQ(voiding.numbers[2].value, 7);
    dialogs_.expectText({"Numeração pulada por falha do sistema", {1, 9, 8}});
    dialogs_.expectError("O número final (8) é menor que o inicial (9).");
    platform::TextAnswer range;
    EXPECT_FALSE(cot::askNoteText(voiding, range));
    dialogs_.expectText({"Numeração pulada por falha do sistema", {}});
    EXPECT_TRUE(cot::askNoteText(voiding, range));
    dialogs_.verify();
    EXPECT_EQ(range.numbers, (std::vector<long long>{1, 7, 7}));
}

// The dialog itself counts as the user types and holds its button back until the text fits.
TEST_F(NoteCommands, TheTextDialogCountsCharactersAsTheyAreTyped) {
    platform::TextDialog d(cot::cancellationRequest("0001/1/0000000007"));
    d.show();
    EXPECT_EQ(d.counter()->text().toStdString(), "0/255");
    EXPECT_FALSE(d.acceptButton()->isEnabled());
    d.textEdit()->setFocus();
    QTest::keyClicks(d.textEdit(), "Preco errado");
    EXPECT_EQ(d.counter()->text().toStdString(), "12/255");
    EXPECT_FALSE(d.acceptButton()->isEnabled());
    EXPECT_EQ(d.problem()->text().toStdString(), "A justificativa deve ter de 15 a 255 caracteres; tem 12.");
    d.textEdit()->insertPlainText(QString::fromUtf8(" já  \n !"));  // accents as an input method gives them
    EXPECT_EQ(d.counter()->text().toStdString(), "17/255");
    EXPECT_TRUE(d.acceptButton()->isEnabled());
    EXPECT_TRUE(d.problem()->text().isEmpty());
    EXPECT_EQ(d.answer().text, "Preco errado já !");
    QTest::keyClick(d.textEdit(), Qt::Key_Return);  // one line: Enter accepts
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// A note made on the screen, sent with "Transmitir/Reenviar NF-e" to the stand-in: the
// screen shows it authorized with the stand-in's protocol, "Consultar NF-e" shows the calls,
// and the saved XML is the nfeProc.
TEST_F(NoteCommands, ANoteMadeOnTheScreenIsSentAndShownAuthorizedWithItsProtocol) {
    ASSERT_NO_FATAL_FAILURE(makeNote());
    EXPECT_EQ(listStateCell(), "Pendente") << "the new note's state, read at once";
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Pendente");
    ASSERT_TRUE(f->btnTransmitirNF->isEnabled());

    dialogs_.expectInformation("Autorizada");
    f->mnuTransmitirNF->trigger();
    flushEvents();
    dialogs_.verify();
    const std::string told = dialogs_.messages().back();
    const std::string protocol = f->edtProtocoloNFe->Text();
    ASSERT_EQ(protocol.size(), 15u) << told;
    EXPECT_NE(told.find("Protocolo " + protocol), std::string::npos) << told;
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Autorizada");
    EXPECT_EQ(f->edtCodMotivoNFe->Text(), "100");
    EXPECT_EQ(listStateCell(), "Autorizada");
    EXPECT_FALSE(f->btnTransmitirNF->isEnabled()) << "an authorized note is not sent again";

    dialogs_.expectTable("NF-e");
    f->btnConsultarNF->Click();
    dialogs_.verify();
    const auto& table = dialogs_.log().back();
    EXPECT_NE(table.document.find("Situação: Autorizada"), std::string::npos) << table.document;
    EXPECT_NE(table.document.find("Protocolo: " + protocol), std::string::npos) << table.document;
    EXPECT_NE(table.document.find("Último motivo: 100 - "), std::string::npos) << table.document;
    ASSERT_FALSE(table.tableRows.empty());
    const auto service = std::find(table.columns.begin(), table.columns.end(), "Serviço") - table.columns.begin();
    const auto code = std::find(table.columns.begin(), table.columns.end(), "Código") - table.columns.begin();
    ASSERT_LT(std::size_t(code), table.columns.size());
    bool authorized = false;
    for (const auto& row : table.tableRows)
        authorized = authorized || (row[std::size_t(service)] == "NFeAutorizacao" && row[std::size_t(code)] == "100" &&
                                    row.back() == protocol);
    std::string shown;
    for (const auto& row : table.tableRows)
        for (const auto& cell : row) shown += cell + (&cell == &row.back() ? "\n" : " | ");
    EXPECT_TRUE(authorized) << "the send's call is listed with the note's answer and protocol:\n" << shown;

    const fs::path target = authority().folder / "nota.xml";
    dialogs_.expectSaveFile(target.string(), "Salvar XML da NF-e").expectInformation("gravado em");
    f->mnuSalvarXml->trigger();
    flushEvents();
    dialogs_.verify();
    std::ifstream in(target, std::ios::binary);
    const std::string xml(std::istreambuf_iterator<char>(in), {});
    static const server::nfe::AuthoritySchemas schemas(nfetest::schemaFolder());
    EXPECT_EQ(schemas.nfeProc().problems(xml), "");
    EXPECT_NE(xml.find("<nProt>" + protocol + "</nProt>"), std::string::npos);
}

// The authorized note corrected and cancelled from the screen through the stand-in: the
// letter is registered and saved beside the note's XML; a justification too short goes
// nowhere; the cancellation leaves the note Cancelada on screen and the invoice free for a
// new note, and the cancelled note's XML and events can still be saved.
TEST_F(NoteCommands, AnAuthorizedNoteIsCorrectedAndCancelledFromTheScreen) {
    ASSERT_NO_FATAL_FAILURE(makeNote());
    dialogs_.expectInformation("Autorizada");
    f->btnTransmitirNF->Click();
    flushEvents();
    dialogs_.verify();
    ASSERT_EQ(f->edtSituacaoNFe->Text(), "Autorizada");
    ASSERT_TRUE(f->btnCartaCorrecao->isEnabled());
    const std::string protocol = f->edtProtocoloNFe->Text();

    dialogs_.expectText({"Corrigir o peso bruto dos volumes para 1.250 kg."}, false, "Carta de correção")
        .expectInformation("Carta de correção nº 1 registrada");
    f->mnuCartaCorrecao->trigger();
    flushEvents();
    dialogs_.verify();
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Autorizada") << "a letter does not change the note's state";

    const fs::path target = authority().folder / ("corrigida-" + header("NRINVOICE") + ".xml");
    dialogs_.expectSaveFile(target.string(), "Salvar XML da NF-e").expectInformation("-110110-01.xml");
    f->btnSalvarXml->Click();
    flushEvents();
    dialogs_.verify();
    bool letterSaved = false;
    for (const auto& entry : fs::directory_iterator(authority().folder))
        if (entry.path().filename().string().ends_with("-110110-01.xml")) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string xml(std::istreambuf_iterator<char>(in), {});
            letterSaved = xml.find("procEventoNFe") != std::string::npos &&
                          xml.find("Corrigir o peso bruto dos volumes para 1.250 kg.") != std::string::npos;
        }
    EXPECT_TRUE(letterSaved) << "the letter's procEventoNFe beside the note's XML";

    dialogs_.expectText({"Erro no valor"}, false, "Cancelar NF-e")
        .expectError("A justificativa deve ter de 15 a 255 caracteres; tem 13. Nada foi enviado ao autorizador.");
    f->btnCancelarNF->Click();
    dialogs_.verify();
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Autorizada");

    dialogs_.expectText({"Pedido cancelado pelo cliente antes do embarque."}, false, "Cancelar NF-e")
        .expectInformation("Cancelada");
    f->btnCancelarNF->Click();
    flushEvents();
    dialogs_.verify();
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Cancelada");
    EXPECT_EQ(listStateCell(), "Cancelada");
    EXPECT_TRUE(trimmed(header("NRLANCTONF")).empty()) << "the invoice is released from the cancelled note";
    EXPECT_TRUE(f->btnGerarNF->isEnabled()) << "and may get a new note";
    EXPECT_FALSE(f->btnCancelarNF->isEnabled());

    // Opened again, the released invoice still shows the note it had, cancelled, with the
    // cancellation's protocol and time, and saves its nfeProc and both events.
    const std::string branch = header("CDFILIAL"), invoice = header("NRINVOICE");
    reopenOn(branch, invoice);
    f->ShowPage(f->tshFormulario);
    EXPECT_EQ(f->edtSituacaoNFe->Text(), "Cancelada");
    EXPECT_EQ(f->edtProtocoloNFe->Text().size(), 15u);
    EXPECT_NE(f->edtProtocoloNFe->Text(), protocol) << "the cancellation's protocol, not the authorization's";
    EXPECT_FALSE(f->edtDataProtocoloNFe->Text().empty());
    EXPECT_EQ(offered(), (Offered{false, true, false, false, false}));
    ASSERT_TRUE(f->btnSalvarXml->isEnabled());
    EXPECT_TRUE(f->mnuSalvarXml->isEnabled());
    EXPECT_TRUE(f->btnGerarNF->isEnabled());

    const fs::path folder = authority().folder / ("cancelada-" + invoice);
    fs::create_directories(folder);
    dialogs_.expectSaveFile((folder / "nota.xml").string(), "Salvar XML da NF-e").expectInformation("-110111-01.xml");
    f->mnuSalvarXml->trigger();
    flushEvents();
    dialogs_.verify();
    const auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    static const server::nfe::AuthoritySchemas schemas(nfetest::schemaFolder());
    const std::string proc = contents(folder / "nota.xml");
    EXPECT_EQ(schemas.nfeProc().problems(proc), "");
    EXPECT_NE(proc.find("<nProt>" + protocol + "</nProt>"), std::string::npos);
    std::set<std::string> saved;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "nota.xml") continue;
        saved.insert(name.substr(45));  // after the key and its dash
        if (name.ends_with("-110111-01.xml")) {
            EXPECT_NE(contents(entry.path()).find("<nProt>" + f->edtProtocoloNFe->Text() + "</nProt>"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(saved, (std::set<std::string>{"110110-01.xml", "110111-01.xml"}));
}

// A rejected note's number voided from the screen: the range starts at the note's number,
// the stand-in registers it, and the invoice is released.
TEST_F(NoteCommands, ARejectedNotesNumberIsVoidedFromTheScreen) {
    ASSERT_NO_FATAL_FAILURE(makeNote());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE"), note = trimmed(header("NRLANCTONF"));
    storeNoteState("Rejeitada", 232, "Rejeição: IE do destinatário não informada", "", "", true);
    reopenOn(branch, number);
    ASSERT_TRUE(f->btnInutilizarNF->isEnabled());

    dialogs_.expectText({"Nota rejeitada que não será reenviada."}, false, "Inutilizar").expectInformation("Inutilizada");
    f->btnInutilizarNF->Click();
    flushEvents();
    dialogs_.verify();
    const auto asked = *std::find_if(dialogs_.log().rbegin(), dialogs_.log().rend(),
                                     [](const auto& r) { return r.step == platform::ScriptedDialogs::Step::Text; });
    ASSERT_EQ(asked.textRequest.numbers.size(), 3u);
    EXPECT_EQ(asked.textRequest.numbers[1].value, std::stoll(note)) << "the range starts at the rejected note";
    EXPECT_EQ(asked.textRequest.numbers[2].value, std::stoll(note));
    EXPECT_EQ(listStateCell(), "Inutilizada");
    EXPECT_TRUE(trimmed(header("NRLANCTONF")).empty()) << "the invoice is released from the voided note";
}

}  // namespace
