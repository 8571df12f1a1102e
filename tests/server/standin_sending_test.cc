// The server's notes against the authority's stand-in (nfe_authority_standin, its own rules,
// schemas and signature checks): a note made by GeraNF ends authorized, with the stand-in's
// protocol in its nfeProc, through every fault the stand-in plays, after a server killed
// during its send, after a rejection once the note is made anew, and in contingency at a
// virtual authorizer (a second stand-in) only while an operator has it on.
#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "server/contingency_switch.h"
#include "server/nfe/authority_client.h"
#include "server/nfe/nfe_signature.h"
#include "server/note_life.h"
#include "server/note_sender.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/standin_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace servertest;
using server::NoteRef;

class StandinSending : public StandinServerTest {
protected:
    // The server started again with other settings (as an operator changes them).
    void restartServer(const std::function<void(server::ServerSettings&)>& change) {
        stub_.reset();
        server_.reset();
        change(settings_);
        server_ = std::make_unique<server::ServerInstance>(settings_);
        server_->start();
        stub_ = newStub();
    }

    cot06000::Result reenviar(const std::string& number = "0000000001") {
        cot06000::InvoiceKey key;
        key.set_cd_filial("0001");
        key.set_nr_invoice(number);
        cot06000::Result r;
        CallContext ctx(metadata_);
        EXPECT_TRUE(stub_->ReenviarNF(&ctx, key, &r).ok());
        return r;
    }
};

TEST_P(StandinSending, ANoteMadeIsAuthorizedByTheStandin) {
    const NoteRef n = makeNote();
    const server::NoteLife l = settle(n);
    expectAuthorizedOnce(l);
    EXPECT_EQ(l.code, 100);
}

TEST_P(StandinSending, EveryFaultOfTheStandinEndsInOneAuthorization) {
    const char* faults[] = {
        "mode=drop_after\nservices=NFeAutorizacao4\ntimes=1\n",
        "mode=drop_before\nservices=NFeAutorizacao4\ntimes=1\n",
        "mode=garbage\nservices=NFeAutorizacao4\ntimes=1\n",
        "mode=async\nreceipt_polls=2\n",
        "mode=unavailable_108\ntimes=2\n",
        "mode=drop_after\ntimes=3\n",  // the consultations' answers lost too
    };
    int number = 0;
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        control(fault);
        const NoteRef n = makeNote("000000000" + std::to_string(++number));
        expectAuthorizedOnce(settle(n));
    }
}

TEST_P(StandinSending, AServerKilledDuringItsSendLeavesOneAuthorization) {
    const NoteRef n = makeNote();
    control("delay_ms=4000\nservices=NFeAutorizacao4\n");
    // Another server, sending by itself, on the same store.
    const auto& cert = settings_.nfeCertificates.at("01");
    std::vector<std::string> args = {INVOICE_SERVER_BIN,
                                     "--db",
                                     location_,
                                     "--port",
                                     "0",
                                     "--nfe-certificate",
                                     "01:" + cert.file,
                                     "--nfe-certificate-password-file",
                                     "01:" + cert.passwordFile,
                                     "--nfe-ca-bundle",
                                     settings_.nfeCaBundle,
                                     "--nfe-retry-interval-ms",
                                     "100",
                                     "--log-level",
                                     "error"};
    for (const auto& [name, url] : settings_.nfeUrls) {
        args.push_back("--nfe-url");
        args.push_back(name + "=" + url);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Killed once its send is on its way (the note marked uncertain, the stand-in delaying).
    bool sending = false;
    for (int i = 0; i < 600 && !sending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sending = text("SELECT IDINCERTONFE FROM NOTAFISCAL") == "S" && server::callsOf(*db_, n).empty();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(sending);
    control("mode=normal\n");
    // The killed server's hold runs out (as time passing would end it).
    exec("UPDATE NOTAFISCAL SET NRPRAZONFE = 1");
    const server::NoteLife l = settle(n);
    expectAuthorizedOnce(l);
    std::vector<std::string> services;
    for (const auto& c : server::callsOf(*db_, n)) services.push_back(c.service);
    EXPECT_EQ(services.front(), "NFeConsultaProtocolo");
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto from = text.find(open);
    if (from == std::string::npos) return {};
    const auto to = text.find(close, from + open.size());
    return to == std::string::npos ? std::string() : text.substr(from + open.size(), to - from - open.size());
}

// The stand-in refuses the note (its clock an hour behind: the note seems issued in the
// future); while the data still cannot make an NF-e, Reenviar changes nothing; once it is
// corrected, the note is made anew (the product as it is now, the same number and cNF, a
// new signature) and authorized, and the refused XML stays in the history.
TEST_P(StandinSending, ARejectedNoteMadeAnewFromCorrectedDataIsAuthorized) {
    control("clock_offset_s=-3600\n");
    const NoteRef n = makeNote();
    const server::NoteLife rejected = settle(n);
    ASSERT_EQ(rejected.state, "Rejeitada");
    EXPECT_EQ(rejected.code, 703) << rejected.reason;
    control("mode=normal\n");

    exec("UPDATE PRODUTO SET CDNCMPROD = '0901' WHERE CDPRODUTO = 'P1'");
    cot06000::Result r = reenviar();
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("NCM"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("A NF-e não foi refeita nem reenviada."), std::string::npos) << r.message();
    EXPECT_EQ(server::readNoteLife(*db_, n)->xml, rejected.xml);
    EXPECT_EQ(server::readNoteLife(*db_, n)->state, "Rejeitada");

    exec("UPDATE PRODUTO SET CDNCMPROD = '09011110', NMPRODUTO = 'Café torrado em grãos' WHERE CDPRODUTO = 'P1'");
    r = reenviar();
    ASSERT_TRUE(r.ok()) << r.message();
    const platform::Packet state = platform::Packet::decode(r.payload());
    EXPECT_EQ(state.text(state.fieldIndex("IDSITUACAONFE"), 0), "Autorizada");
    const server::NoteLife made = *server::readNoteLife(*db_, n);
    expectAuthorizedOnce(made);
    EXPECT_NE(made.xml.find("Caf\xc3\xa9 torrado em gr\xc3\xa3os"), std::string::npos);
    EXPECT_EQ(between(made.xml, "<nNF>", "</nNF>"), between(rejected.xml, "<nNF>", "</nNF>"));
    EXPECT_EQ(made.accessKey.substr(35, 8), rejected.accessKey.substr(35, 8));  // cNF
    const std::string oldSignature = between(rejected.xml, "<SignatureValue>", "</SignatureValue>");
    ASSERT_FALSE(oldSignature.empty());
    EXPECT_EQ(made.xml.find(oldSignature), std::string::npos);
    const std::string history = text("SELECT DSALTERACOES FROM AUDITORIA WHERE NMMETODO = 'ReenviarNF'");
    EXPECT_NE(history.find(oldSignature), std::string::npos) << history.substr(0, 400);
    EXPECT_NE(history.find("Data-Hora de Emiss"), std::string::npos);

    r = reenviar();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "A NF-e 1 está Autorizada; só uma NF-e rejeitada é refeita e reenviada.");
}

std::string brasiliaTime(std::time_t t) {
    t -= 3L * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
    return out;
}

// A second stand-in as SP's virtual authorizer (SVC-AN), with its own base and faults.
struct VirtualAuthorizer {
    fs::path folder;
    standin::StandinProcess process;
    std::string start = brasiliaTime(std::time(nullptr) - 3600);
    std::string reason = "Autorizador de SP fora do ar desde as 8h";

    VirtualAuthorizer(const fs::path& root, const fs::path& certificates)
        : folder(root / "svc"),
          process(STANDIN_BIN,
                  {"--base", (folder / "base.jsonl").string(), "--control", (folder / "control").string(), "--cert",
                   (root / "ca" / "127.0.0.1.pem").string(), "--key", (root / "ca" / "127.0.0.1.key").string(),
                   "--trust-p12-folder", certificates.string(), "--schemas", nfetest::schemaFolder()}) {}

    static fs::path made(const fs::path& root) {
        fs::create_directories(root / "svc");
        return root;
    }
    void control(const std::string& text) const {
        std::ofstream(folder / "control.new") << text;
        fs::rename(folder / "control.new", folder / "control");
    }
    // The server's settings: SVC-AN's services here, contingency on or off by the settings.
    std::function<void(server::ServerSettings&)> settings(bool on) const {
        return [this, on](server::ServerSettings& s) {
            for (const char* service : {"NFeStatusServico", "NFeAutorizacao", "NFeRetAutorizacao",
                                        "NFeConsultaProtocolo", "NFeRecepcaoEvento", "NFeInutilizacao"})
                s.nfeUrls[std::string("SVCAN:homologacao:") + service] = process.url();
            s.nfeContingency = {on, reason, start};
        };
    }
};

std::string tpEmis(const server::NoteLife& l) { return between(l.xml, "<tpEmis>", "</tpEmis>"); }

// The state's authorizer unavailable (108) keeps its note pending: the server never goes to
// the virtual authorizer by itself. Switched on by an operator, notes made from then on
// carry tpEmis 6, dhCont and xJust and are authorized by SVC-AN (SP's); switched off, a
// note made in contingency still goes there, while the pending normal note and new notes
// go to the state's own.
TEST_P(StandinSending, ContingencyOnlyWhileAnOperatorHasItOn) {
    const VirtualAuthorizer svc(VirtualAuthorizer::made(folder_), certificateFolder_);
    const auto svcBase = [&] { return dump(svc.folder / "base.jsonl"); };
    restartServer(svc.settings(false));

    control("mode=unavailable_108\n");
    const NoteRef normal = makeNote("0000000001");
    EXPECT_EQ(settle(normal).state, "Pendente");
    EXPECT_EQ(tpEmis(settle(normal)), "1");

    restartServer(svc.settings(true));
    const NoteRef inSvc = makeNote("0000000002");
    const server::NoteLife authorized = settle(inSvc);
    EXPECT_EQ(authorized.state, "Autorizada") << authorized.reason;
    EXPECT_EQ(tpEmis(authorized), "6");
    EXPECT_EQ(authorized.accessKey[34], '6');
    EXPECT_EQ(between(authorized.xml, "<dhCont>", "</dhCont>"), svc.start);
    EXPECT_EQ(between(authorized.xml, "<xJust>", "</xJust>"), svc.reason);
    EXPECT_NE(svcBase().find(authorized.accessKey), std::string::npos);
    EXPECT_EQ(dump().find(authorized.accessKey), std::string::npos);
    EXPECT_EQ(settle(normal).state, "Pendente");  // made normally: it waits for SP

    svc.control("mode=unavailable_108\n");
    const NoteRef madeOn = makeNote("0000000003");
    EXPECT_EQ(settle(madeOn).state, "Pendente");
    restartServer(svc.settings(false));
    control("mode=normal\n");
    svc.control("mode=normal\n");
    const server::NoteLife lateSvc = settle(madeOn);
    EXPECT_EQ(lateSvc.state, "Autorizada") << lateSvc.reason;
    EXPECT_EQ(tpEmis(lateSvc), "6");
    EXPECT_NE(svcBase().find(lateSvc.accessKey), std::string::npos);
    const server::NoteLife lateNormal = settle(normal);
    EXPECT_EQ(lateNormal.state, "Autorizada") << lateNormal.reason;
    EXPECT_NE(dump().find(lateNormal.accessKey), std::string::npos);
    const server::NoteLife after = settle(makeNote("0000000004"));
    EXPECT_EQ(tpEmis(after), "1");
    EXPECT_NE(dump().find(after.accessKey), std::string::npos);
    EXPECT_EQ(svcBase().find(after.accessKey), std::string::npos);
}

// Switched by an operator's command (ContingenciaNF) while the server runs: refused without
// a fitting justification and start; on, it outlives a restart; off, the note made in
// contingency still goes to SVC-AN and the next note is SP's. A start applies the settings
// only when they changed, so a restart on the same settings never switches it on again.
TEST_P(StandinSending, ContingencySwitchedByCommandOutlivesARestart) {
    const VirtualAuthorizer svc(VirtualAuthorizer::made(folder_), certificateFolder_);
    restartServer(svc.settings(false));
    const auto contingency = [&](const std::string& mode, const std::string& reason = {}, const std::string& start = {}) {
        cot06000::ContingenciaNFRequest r;
        r.set_contingencia(mode);
        r.set_justificativa(reason);
        r.set_inicio(start);
        CallContext ctx(metadata_);
        cot06000::Result out;
        const grpc::Status st = stub_->ContingenciaNF(&ctx, r, &out);
        EXPECT_TRUE(st.ok()) << st.error_message();
        return out;
    };

    const struct {
        const char *mode, *reason, *refusal;
        std::string start;
    } refused[] = {
        {"SVC", "Fora do ar", "de 15 a 256 caracteres", svc.start},
        {"SVC", "Autorizador de SP fora do ar desde as 8h", "está no futuro", brasiliaTime(std::time(nullptr) + 3600)},
        {"SVC", "Autorizador de SP fora do ar desde as 8h", "não é uma data e hora", "hoje cedo"},
        {"sim", "", "SVC, para ligá-la, ou nao, para desligá-la", ""},
    };
    for (const auto& c : refused) {
        const cot06000::Result r = contingency(c.mode, c.reason, c.start);
        EXPECT_FALSE(r.ok()) << c.refusal;
        EXPECT_NE(r.message().find(c.refusal), std::string::npos) << r.message();
    }
    EXPECT_FALSE(server::readContingency(*db_).on);

    cot06000::Result r = contingency("SVC", svc.reason, svc.start);
    ASSERT_TRUE(r.ok()) << r.message();
    auto state = dataset(platform::Packet::decode(r.payload()), invoice::contingencyFields());
    EXPECT_EQ(state->FieldByName("IDCONTINGENCIA").AsString(), "SVC");
    EXPECT_EQ(state->FieldByName("DSJUSTIFICATIVA").AsString(), svc.reason);
    EXPECT_FALSE(state->FieldByName("NMUSUARIO").AsString().empty());
    restartServer(svc.settings(false));  // the same settings: the switch stands

    svc.control("mode=unavailable_108\n");
    const NoteRef madeOn = makeNote("0000000001");
    const server::NoteLife pending = settle(madeOn);
    EXPECT_EQ(pending.state, "Pendente");
    EXPECT_EQ(tpEmis(pending), "6");
    EXPECT_EQ(between(pending.xml, "<xJust>", "</xJust>"), svc.reason);

    r = contingency("nao");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(dataset(platform::Packet::decode(r.payload()), invoice::contingencyFields())
                  ->FieldByName("IDCONTINGENCIA")
                  .AsString(),
              "nao");
    const server::NoteLife normal = settle(makeNote("0000000002"));
    EXPECT_EQ(normal.state, "Autorizada") << normal.reason;
    EXPECT_EQ(tpEmis(normal), "1");
    EXPECT_NE(dump().find(normal.accessKey), std::string::npos);
    svc.control("mode=normal\n");
    const server::NoteLife late = settle(madeOn);
    EXPECT_EQ(late.state, "Autorizada") << late.reason;
    EXPECT_EQ(tpEmis(late), "6") << "switching off leaves the notes made before as they were";
    EXPECT_NE(dump(svc.folder / "base.jsonl").find(late.accessKey), std::string::npos);
    EXPECT_EQ(dump().find(late.accessKey), std::string::npos);

    // On by the settings, off by command: a restart on the same settings keeps it off.
    restartServer(svc.settings(true));
    EXPECT_TRUE(server::readContingency(*db_).on);
    ASSERT_TRUE(contingency("nao").ok());
    restartServer(svc.settings(true));
    EXPECT_FALSE(server::readContingency(*db_).on);
    EXPECT_EQ(tpEmis(settle(makeNote("0000000003"))), "1");
}

INSTANTIATE_ENGINES(StandinSending);

}  // namespace
