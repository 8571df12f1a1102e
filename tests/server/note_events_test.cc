// Cancellation, correction letters and voiding of numbers, from the remote methods to the
// authority's stand-in and back: what the stand-in registered once, the note's state, the
// invoice released for a new note, and the store's invariants with voided numbers.
#include "server/event_store.h"
#include "server/invoice_methods.h"
#include "server/nfe/nfe_schema.h"
#include "server/store_invariants.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/standin_server.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace servertest;
using server::NoteRef;

// Lies exactly on the lower limit of 15, so a count that took one character less would refuse it.
constexpr const char* kJustification = "Preço errado!!!";  // 15 characters, 16 bytes

class NoteEvents : public StandinServerTest {
protected:
    // The starting point of most tests: creates the invoice's note and waits for its outcome, with
    // exactly one authorization expected.
    NoteRef authorizedNote(const std::string& invoice = "0000000001") {
        NoteRef n = makeNote(invoice);
        expectAuthorizedOnce(settle(n));
        return n;
    }

    cot06000::Result cancel(const std::string& invoice, const std::string& justification) {
        cot06000::CancelarNFRequest r;
        r.set_cd_filial("0001");
        r.set_nr_invoice(invoice);
        r.set_justificativa(justification);
        return result(&cot06000::RdmInvoice::Stub::CancelarNF, r, *stub_);
    }

    // Another stub can be passed so that a second thread acts as a separate workstation; without
    // one the fixture's own is used.
    cot06000::Result letter(const std::string& invoice, const std::string& text,
                            cot06000::RdmInvoice::Stub* stub = nullptr) {
        cot06000::CartaCorrecaoNFRequest r;
        r.set_cd_filial("0001");
        r.set_nr_invoice(invoice);
        r.set_texto(text);
        return result(&cot06000::RdmInvoice::Stub::CartaCorrecaoNF, r, stub ? *stub : *stub_);
    }

    // The justification is fixed and valid, so a refusal can only concern the series or the range.
    cot06000::Result voiding(int series, std::int64_t first, std::int64_t last) {
        cot06000::InutilizarNumerosNFRequest r;
        r.set_cd_filial("0001");
        r.set_serie(series);
        r.set_nr_inicial(first);
        r.set_nr_final(last);
        r.set_justificativa("Numeração pulada por falha do sistema");
        return result(&cot06000::RdmInvoice::Stub::InutilizarNumerosNF, r, *stub_);
    }

    // A read of the invoice's note (GetEstadoNF, GetXmlNF, ...).
    cot06000::Result read(grpc::Status (cot06000::RdmInvoice::Stub::*method)(grpc::ClientContext*,
                                                                             const cot06000::InvoiceKey&,
                                                                             cot06000::Result*),
                          const std::string& invoice) {
        cot06000::InvoiceKey key;
        key.set_cd_filial("0001");
        key.set_nr_invoice(invoice);
        cot06000::Result r = result(method, key, *stub_);
        EXPECT_TRUE(r.ok()) << r.message();
        return r;
    }

    std::unique_ptr<platform::ClientDataSet> events(const std::string& invoice) {
        return dataset(platform::Packet::decode(read(&cot06000::RdmInvoice::Stub::GetEventosNF, invoice).payload()),
                       invoice::eventFields());
    }

    std::unique_ptr<platform::ClientDataSet> noteState(const std::string& invoice) {
        return dataset(platform::Packet::decode(read(&cot06000::RdmInvoice::Stub::GetEstadoNF, invoice).payload()),
                       invoice::noteStateFields());
    }

    // Counts the calls the server's database holds for this note; the comparison adds 0 or 1.
    // Calls accumulate during a test, so the tests often compare with a count taken earlier.
    int callsTo(const NoteRef& n, const std::string& service) {
        int calls = 0;
        for (const auto& c : server::callsOf(*db_, n)) calls += c.service == service;
        return calls;
    }
    int eventCalls(const NoteRef& n) { return callsTo(n, "NFeRecepcaoEvento"); }
    int consultationCalls(const NoteRef& n) { return callsTo(n, "NFeConsultaProtocolo"); }

    // The invariants of notes and numbers (the fixture's invoices carry no totals).
    void expectInvariants() {
        const server::StoreInvariants found = server::checkStoreInvariants(*db_);
        std::string examples;
        for (const auto& e : found.examples) examples += e + "; ";
        // The four counts are added so that one check covers them, and the examples say which note
        // or number is at odds.
        EXPECT_EQ(found.noteMarkMismatches + found.noteNumberGaps + found.noteNumberRepeats + found.noteCounterMismatches, 0)
            << examples;
    }

    static const server::nfe::NFeSchema& schema(const char* file) {
        static std::map<std::string, std::unique_ptr<server::nfe::NFeSchema>> loaded;
        // `s` refers to the slot in the map, so filling it caches the schema under its file name.
        // If loading throws, the slot stays null and the next use tries again. The map has no
        // lock, and the tests use it only from their main thread.
        auto& s = loaded[file];
        if (!s) s = std::make_unique<server::nfe::NFeSchema>(nfetest::schemaFolder(), file);
        return *s;
    }

private:
    // Deduces the request type from the stub's method, so one function serves all the calls above.
    // A refusal by the server's rules arrives inside the Result with a gRPC status of OK; any
    // other status is a failure in itself.
    template <class Request>
    cot06000::Result result(grpc::Status (cot06000::RdmInvoice::Stub::*method)(grpc::ClientContext*, const Request&,
                                                                               cot06000::Result*),
                            const Request& request, cot06000::RdmInvoice::Stub& stub) {
        // A gRPC client context serves a single call, so each request makes its own, with the
        // fixture's metadata.
        CallContext ctx(metadata_);
        cot06000::Result out;
        const grpc::Status st = (stub.*method)(&ctx, request, &out);
        EXPECT_TRUE(st.ok()) << st.error_message();
        return out;
    }
};

TEST_P(NoteEvents, ACancelledNoteReleasesItsInvoiceForANewNote) {
    const NoteRef first = authorizedNote();
    const cot06000::Result r = cancel("0000000001", kJustification);
    ASSERT_TRUE(r.ok()) << r.message();

    const server::NoteLife l = *server::readNoteLife(*db_, first);
    EXPECT_EQ(l.state, "Cancelada");
    const std::string base = dump();
    EXPECT_EQ(occurrences(base, "\"tpEvento\": \"110111\""), 1) << base;
    // The protocol must stand right before the event's registration time in the dump, which ties
    // the note's protocol to the cancellation and no longer to the authorization.
    EXPECT_NE(base.find("\"nProt\": \"" + l.protocol + "\", \"dhRegEvento\""), std::string::npos) << base;
    // Joins the note number and the flag: only an empty number together with "N" gives exactly
    // "N", so one comparison covers both signs of release.
    EXPECT_EQ(text("SELECT COALESCE(NRLANCTONF, '') || IDGERNFINVOI FROM INVOICE WHERE NRINVOICE = '0000000001'"), "N");
    EXPECT_EQ(count("SELECT 1 FROM AUDITORIA WHERE NMMETODO = 'CancelarNF'"), 2);  // the note and the invoice

    auto e = events("0000000001");
    ASSERT_EQ(e->RecordCount(), 1);
    EXPECT_EQ(e->FieldByName("TPEVENTO").AsString(), "110111");
    EXPECT_EQ(e->FieldByName("IDSITUACAOEVENTO").AsString(), "Registrado");
    EXPECT_EQ(e->FieldByName("DSTEXTOEVENTO").AsString(), kJustification);
    // The stored document joins request and answer, and an empty list of problems means that the
    // schema accepts it.
    EXPECT_EQ(schema("procEventoCancNFe_v1.00.xsd").problems(e->FieldByName("DSXMLPROC").AsString()), "");

    // Released, the invoice still answers for the note it had: its state with the
    // cancellation's protocol, its nfeProc, its calls.
    auto state = noteState("0000000001");
    ASSERT_EQ(state->RecordCount(), 1);
    // The invoice no longer holds this number, so the note has to be found by some other record
    // than the invoice's current link.
    EXPECT_EQ(state->FieldByName("NRNOTAFISCAL").AsString(), first.number);
    EXPECT_EQ(state->FieldByName("IDSITUACAONFE").AsString(), "Cancelada");
    EXPECT_EQ(state->FieldByName("NRPROTOCOLONFE").AsString(), l.protocol);
    EXPECT_EQ(state->FieldByName("NRPROTOCOLONFE").AsString(), e->FieldByName("NRPROTOCOLO").AsString());
    EXPECT_FALSE(state->FieldByName("DTPROTOCOLONFE").AsString().empty());
    const std::string proc = read(&cot06000::RdmInvoice::Stub::GetXmlNF, "0000000001").payload();
    EXPECT_EQ(schema("procNFe_v4.00.xsd").problems(proc), "");
    const cot06000::Result calls = read(&cot06000::RdmInvoice::Stub::GetChamadasNF, "0000000001");
    EXPECT_NE(calls.payload().find("NFeRecepcaoEvento"), std::string::npos);

    // The invoice, released, gets a new note; the cancelled one stays with its events.
    cot06000::GeraNFReply reply;
    const grpc::Status st = geraNF("0001", "0000000001", reply);
    ASSERT_TRUE(st.ok()) << st.error_message();
    EXPECT_NE(reply.nr_nota(), first.number);
    expectAuthorizedOnce(settle({"0001", first.series, reply.nr_nota()}));
    // The count stays at one: the new note has no events, and the cancelled note's event can still
    // be read through the invoice.
    EXPECT_EQ(events("0000000001")->RecordCount(), 1);
    state = noteState("0000000001");
    EXPECT_EQ(state->FieldByName("NRNOTAFISCAL").AsString(), reply.nr_nota()) << "the current note comes first";
    EXPECT_EQ(state->FieldByName("IDSITUACAONFE").AsString(), "Autorizada");
    expectInvariants();
}

TEST_P(NoteEvents, TextsOutsideTheirLimitsAreRefusedBeforeAnythingIsSent) {
    const NoteRef n = authorizedNote();
    // The limits count characters after trimming. "   Preço errado!!   " is 20 characters long,
    // but 14 remain, and six blanks count as 0. The other texts lie one character outside their
    // limit, so a bound off by one would show.
    const struct {
        const char* what;
        std::string text;
        bool letter;
        const char* limits;
    } cases[] = {
        {"14 characters, blanks around", "   Preço errado!!   ", false, "de 15 a 255 caracteres; tem 14"},
        {"256 characters", std::string(256, 'x'), false, "de 15 a 255 caracteres; tem 256"},
        {"blank", "      ", false, "de 15 a 255 caracteres; tem 0"},
        {"a letter of 14", "Corrigir porto", true, "de 15 a 1000 caracteres; tem 14"},
        {"a letter of 1001", std::string(1001, 'y'), true, "de 15 a 1000 caracteres; tem 1001"},
    };
    for (const auto& c : cases) {
        const cot06000::Result r = c.letter ? letter("0000000001", c.text) : cancel("0000000001", c.text);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.message().find(c.limits), std::string::npos) << c.what << ": " << r.message();
    }
    // The refusals come from the server's own check, so no event may have reached the authority.
    EXPECT_EQ(eventCalls(n), 0);
    EXPECT_EQ(server::readNoteLife(*db_, n)->state, "Autorizada");
}

TEST_P(NoteEvents, CancellationPastItsDeadlineIsRefused) {
    const NoteRef n = authorizedNote();
    // The authority's clock a day and an hour ahead: it refuses (501); nothing changes here.
    control("clock_offset_s=90000\n");
    cot06000::Result r = cancel("0000000001", kJustification);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("501"), std::string::npos) << r.message();
    EXPECT_EQ(server::readNoteLife(*db_, n)->state, "Autorizada");
    // A refused event must leave no row behind, or it could be taken later for one still to be
    // settled.
    EXPECT_EQ(count("SELECT 1 FROM EVENTONFE"), 0);

    // Authorized 25 hours ago by our own clock: refused before sending, with both times.
    control("mode=normal\n");
    // Moves only our record of the authorization. The period is 24 hours, so 10:00 on 1 December
    // gives 10:00 on 2 December as the last moment, and the message must show both.
    exec("UPDATE NOTAFISCAL SET DTPROTOCOLONFE = '2026-12-01T10:00:00-03:00'");
    // The refusal by the authority above already counted as a call, so the comparison is with this
    // number and not with zero.
    const int calls = eventCalls(n);
    r = cancel("0000000001", kJustification);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("autorizada em 01/12/2026 10:00:00 (UTC-03:00), podia ser cancelada até "
                               "02/12/2026 10:00:00"),
              std::string::npos)
        << r.message();
    EXPECT_EQ(eventCalls(n), calls);
}

TEST_P(NoteEvents, LettersRunFromOneToTwentyAndTheTwentyFirstIsRefused) {
    const NoteRef n = authorizedNote();
    // Two at once, from two workstations: each gets a sequence of its own.
    auto other = newStub();
    cot06000::Result a, b;
    // The thread alone writes `a`, which is read only after join. Two letters racing for the same
    // note must not be given the same sequence.
    std::thread t([&] { a = letter("0000000001", "Onde se lê Santos, leia-se Itajaí."); });
    b = letter("0000000001", "Peso líquido correto: 1.250 kg.", other.get());
    t.join();
    ASSERT_TRUE(a.ok()) << a.message();
    ASSERT_TRUE(b.ok()) << b.message();
    // Two letters exist already, so these 18 bring the total to the limit of 20.
    for (int i = 3; i <= 20; ++i) {
        const cot06000::Result r = letter("0000000001", "Correção de número " + std::to_string(i) + " do texto.");
        ASSERT_TRUE(r.ok()) << i << ": " << r.message();
    }
    auto e = events("0000000001");
    // A set drops repeated sequences, so a size of 20 with 20 as the largest leaves no room for a
    // repeat, or for a gap if the count starts at one.
    std::set<int> sequences;
    for (e->First(); !e->Eof(); e->Next()) {
        sequences.insert(static_cast<int>(e->FieldByName("NRSEQEVENTO").AsInteger()));
        EXPECT_EQ(schema("procCCeNFe_v1.00.xsd").problems(e->FieldByName("DSXMLPROC").AsString()), "");
    }
    EXPECT_EQ(sequences.size(), 20u);
    EXPECT_EQ(*sequences.rbegin(), 20);
    EXPECT_EQ(occurrences(dump(), "\"tpEvento\": \"110110\""), 20);

    // Taken before the extra letter, to show that the limit is applied by the server itself and no
    // call goes out.
    const int calls = eventCalls(n);
    const cot06000::Result r = letter("0000000001", "Uma correção a mais que o limite.");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("já tem 20 cartas de correção"), std::string::npos) << r.message();
    EXPECT_EQ(eventCalls(n), calls);
}

// An event whose answer is lost is settled by consulting the note: listed there, it is
// registered with the authority's protocol and not sent again; not listed, it is sent again.
TEST_P(NoteEvents, AnEventOfUnknownOutcomeIsSettledByConsultation) {
    const NoteRef n = authorizedNote();
    const struct {
        const char* what;
        const char* fault;
        // With the answer cut, the consultation finds the letter, so one send is enough. With the
        // connection cut earlier, the consultation does not find it and the second send registers
        // it.
        int sends;  // of the letter, in all
    } cases[] = {
        {"answer cut after the authority registered it", "mode=drop_after\nservices=NFeRecepcaoEvento4\ntimes=1\n", 1},
        {"connection cut before the authority read it", "mode=drop_before\nservices=NFeRecepcaoEvento4\ntimes=1\n", 2},
    };
    int letters = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same note, so the checks look at differences and not at totals.
        const int sendsBefore = eventCalls(n), consultations = consultationCalls(n);
        control(c.fault);
        const cot06000::Result r = letter("0000000001", "Onde se lê Santos, leia-se Itajaí.");
        ASSERT_TRUE(r.ok()) << r.message();
        ++letters;
        EXPECT_EQ(eventCalls(n) - sendsBefore, c.sends);
        EXPECT_EQ(consultationCalls(n) - consultations, 1);
        const std::string base = dump();
        // Letters add up over the cases, so the total must equal the number asked for; a resent
        // letter registered twice would make it larger.
        EXPECT_EQ(occurrences(base, "\"tpEvento\": \"110110\""), letters) << base;
        auto e = events("0000000001");
        // The loop has no body: it stops at the letter just sent, whose sequence equals `letters`.
        // The end is tested first so that no field is read past the last record, and the assertion
        // below catches a letter that was not found.
        for (e->First(); !e->Eof() && e->FieldByName("NRSEQEVENTO").AsInteger() != letters; e->Next()) {
        }
        ASSERT_FALSE(e->Eof());
        EXPECT_EQ(e->FieldByName("IDSITUACAOEVENTO").AsString(), "Registrado");
        // Sequence and protocol are searched as a pair, so the protocol of another letter cannot
        // satisfy the check.
        EXPECT_NE(base.find("\"nSeqEvento\": " + std::to_string(letters) + ", \"nProt\": \"" +
                            e->FieldByName("NRPROTOCOLO").AsString() + "\""),
                  std::string::npos)
            << "the stand-in's protocol: " << base;
        EXPECT_EQ(schema("procCCeNFe_v1.00.xsd").problems(e->FieldByName("DSXMLPROC").AsString()), "");
    }

    // A cancellation whose answer and consultation are both cut stays unknown; the next call
    // consults first, finds it registered and sends nothing.
    control("mode=drop_after\nservices=NFeRecepcaoEvento4,NFeConsultaProtocolo4\ntimes=2\n");
    // The fault is set for two calls, the event and the consultation that follows it, so the
    // server has no way to learn the outcome.
    cot06000::Result r = cancel("0000000001", kJustification);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("Não se sabe se o autorizador recebeu"), std::string::npos) << r.message();
    // An unknown outcome must not be recorded as a cancellation, because the invoice would then be
    // released while the note might still be valid.
    EXPECT_EQ(server::readNoteLife(*db_, n)->state, "Autorizada");
    control("mode=normal\n");
    const int sends = eventCalls(n);
    r = cancel("0000000001", kJustification);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(eventCalls(n), sends) << "settled by the consultation alone";
    const server::NoteLife l = *server::readNoteLife(*db_, n);
    EXPECT_EQ(l.state, "Cancelada");
    const std::string base = dump();
    EXPECT_EQ(occurrences(base, "\"tpEvento\": \"110111\""), 1) << base;
    EXPECT_NE(base.find("\"nProt\": \"" + l.protocol + "\", \"dhRegEvento\""), std::string::npos) << base;
    // Two letters and the cancellation, each registered once although all three met a fault on the
    // way.
    EXPECT_EQ(count("SELECT 1 FROM EVENTONFE WHERE IDSITUACAOEVENTO = 'Registrado'"), 3);
    expectInvariants();
}

TEST_P(NoteEvents, VoidedNumbersAreNeverUsedAndCountAsUsed) {
    authorizedNote();  // number 1
    // The answer of the first voiding is cut: asked again, the same range comes back 563.
    control("mode=drop_after\nservices=NFeInutilizacao4\ntimes=1\n");
    // The range begins right after the only number used, so it leaves no gap.
    cot06000::Result r = voiding(1, 2, 4);
    ASSERT_TRUE(r.ok()) << r.message();
    auto v = dataset(platform::Packet::decode(r.payload()), invoice::voidingFields());
    EXPECT_EQ(v->FieldByName("IDSITUACAOINUT").AsString(), "Inutilizada");
    EXPECT_EQ(schema("procInutNFe_v4.00.xsd").problems(v->FieldByName("DSXMLPROC").AsString()), "");
    EXPECT_EQ(occurrences(dump(), "\"nNFIni\": 2, \"nNFFin\": 4"), 1);
    expectInvariants();

    control("mode=normal\n");
    const NoteRef next = makeNote("0000000002");
    // Numbers 2 to 4 count as used after the voiding, so the next note takes 5 and not 2.
    EXPECT_EQ(std::stoll(next.number), 5);
    expectInvariants();

    // The cases build on the state reached so far: 1 authorized, 2 to 4 voided, 5 pending. A
    // request for 8 to 9 would leave 6 and 7 without use, the same range asked again is told apart
    // from one that merely overlaps, and 9 to 8 runs backwards.
    const struct {
        int series;
        std::int64_t first, last;
        const char* refusal;
    } refused[] = {
        {1, 5, 6, "já tem a Nota Fiscal"},  // a pending note
        {1, 3, 3, "tem números em comum com esta"},  // inside the voided range
        {1, 2, 4, "já está inutilizada"},
        {1, 8, 9, "para não deixar números sem uso"},
        {2, 6, 6, "não é a série de Notas Fiscais da filial 0001"},
        {1, 9, 8, "o inicial até o final"},
    };
    for (const auto& c : refused) {
        r = voiding(c.series, c.first, c.last);
        EXPECT_FALSE(r.ok()) << c.refusal;
        EXPECT_NE(r.message().find(c.refusal), std::string::npos) << r.message();
    }
    // Refused requests must leave the notes and the number counter consistent.
    expectInvariants();
}

TEST_P(NoteEvents, VoidingARejectedNoteFreesItsInvoice) {
    // The stand-in's clock an hour behind: the note seems issued in the future and is refused.
    control("clock_offset_s=-3600\n");
    const NoteRef n = makeNote();
    // An assertion that stops the test, because the steps below only make sense for a note that
    // was refused and not authorized.
    ASSERT_EQ(settle(n).state, "Rejeitada");
    control("mode=normal\n");
    const cot06000::Result r = voiding(1, 1, 1);
    ASSERT_TRUE(r.ok()) << r.message();
    // Voiding number 1 also changes the state of the note that holds it. A rejected note allows
    // this, while the pending note in the test before makes its number refused.
    EXPECT_EQ(server::readNoteLife(*db_, n)->state, "Inutilizada");
    EXPECT_EQ(text("SELECT IDGERNFINVOI FROM INVOICE WHERE NRINVOICE = '0000000001'"), "N");

    cot06000::GeraNFReply reply;
    const grpc::Status st = geraNF("0001", "0000000001", reply);
    ASSERT_TRUE(st.ok()) << st.error_message();
    // The new note takes 2: a voided number is not given out again, even though its invoice is
    // free.
    EXPECT_EQ(std::stoll(reply.nr_nota()), 2);
    expectAuthorizedOnce(settle({"0001", n.series, reply.nr_nota()}));
    expectInvariants();
}

INSTANTIATE_ENGINES(NoteEvents);

}  // namespace
