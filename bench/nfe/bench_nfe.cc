// NF-e benchmarks against the tax authority's stand-in on loopback: an HTTPS request of an
// authorization lot's size through libcurl with the connection reused, the anchor of the
// note's own figures; a note from pending to authorized by the server's sender; 1,000
// pending notes drained by two servers on one store.
#include "db/demo/demo_catalog.h"
#include "db/demo/demo_certificates.h"
#include "db/demo/demo_data.h"
#include "platform/data/packet.h"
#include "platform/data/today.h"
#include "server/invoice_methods.h"
#include "server/nfe/note_signing.h"
#include "server/note_sender.h"
#include "server/storage/connection_pool.h"
#include "server/storage/schema.h"
#include "tests/nfe_authority/soap_client.h"
#include "tests/nfe_authority/standin_process.h"
#include "tests/nfe_authority/test_messages.h"
#include "tools/server_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The first calls also pay for connecting and for filling caches, so they run but are not
// recorded.
constexpr int kWarmup = 20;
constexpr int kRequests = 400;

// Nearest-rank percentile. With 400 values and p = 0.5 the position is 0.5 * 399 = 199.5, rounded
// to 200, so v[200] is returned without averaging. v must not be empty. It is taken by value, so
// sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

// Flushed at once, so a finished phase shows its figure while the next one runs, and keeps it if
// that one fails.
void figure(const std::string& name, double value, int decimals = 2) {
    std::printf("%s = %.*f\n", name.c_str(), decimals, value);
    std::fflush(stdout);
}

// Drops the line break, which would otherwise become part of the password. A file that can't be
// opened gives an empty string.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A scratch folder with the test CA, the demo companies' certificates and a stand-in.
struct Bench {
    fs::path folder = fs::temp_directory_path() / ("bench_nfe_" + std::to_string(::getpid()));
    standin::Signer signer;
    std::unique_ptr<standin::StandinProcess> standin;

    Bench() {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string ca =
            std::string(SOURCE_DIR) + "/scripts/make-test-ca " + (folder / "ca").string() + " 127.0.0.1 >/dev/null";
        if (std::system(ca.c_str()) != 0) throw std::runtime_error("scripts/make-test-ca falhou");
        server::nfe::CompanyCertificates certificates;
        demo::useDemoCertificates(folder / "certificados-teste", certificates, std::time(nullptr));
        const auto& company = demo::catalog().companies.at(0);
        const auto& setting = certificates.at(company.code);
        signer = {setting.file, firstLine(setting.passwordFile), company.cnpj};
        startStandin("base.jsonl");
    }
    // A stand-in on a base of its own: each phase's store numbers its notes from 1 again.
    void startStandin(const std::string& base) {
        standin.reset();
        standin = std::make_unique<standin::StandinProcess>(
            tools::executableDir() + "/nfe_authority_standin",
            std::vector<std::string>{"--base", (folder / base).string(), "--cert",
                                     (folder / "ca" / "127.0.0.1.pem").string(), "--key",
                                     (folder / "ca" / "127.0.0.1.key").string(), "--trust-p12-folder",
                                     (folder / "certificados-teste").string()});
    }
    // Stops the process before deleting the files it was started on. The error_code form of
    // remove_all reports a failure instead of throwing, since an exception must not leave a
    // destructor.
    ~Bench() {
        standin.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::unique_ptr<standin::SoapClient> client() const {
        return std::make_unique<standin::SoapClient>(standin->url(), (folder / "ca" / "ca.pem").string(),
                                                     signer.p12File, signer.password);
    }
};

// The same signed lot posted again and again on one connection: the stand-in checks its
// schema and signature each time and answers (the first 100, then 204), as it does a
// server's authorization.
double requestP50(const Bench& bench) {
    standin::NoteFields fields;
    fields.cnpj = bench.signer.cnpj;
    fields.number = 1;
    // The note is signed and the lot built once, before the loop, so the timed part is the
    // exchange alone.
    const std::string lot = standin::authorizationLot(standin::signedNote(fields, bench.signer).xml, true);
    auto client = bench.client();
    std::vector<double> ms;
    for (int i = 0; i < kWarmup + kRequests; ++i) {
        const auto t0 = Clock::now();
        const standin::SoapExchange x = client->call("NFeAutorizacao4", lot);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Judged after the clock is read, so the check costs nothing in the figure. Any business
        // answer is accepted; a transport error or an empty message ends the benchmark.
        if (x.curlCode != 0 || x.message.empty()) throw std::runtime_error("o substituto não respondeu: " + x.body);
        if (i >= kWarmup) ms.push_back(elapsed);
    }
    std::printf("# %zu bytes a pedido\n", standin::requestEnvelope("NFeAutorizacao4", lot).size());
    return percentile(ms, 0.5);
}

// A demo store whose invoice (one with items and no note) is copied `count` times, each
// copy given its note by GeraNF: `count` pending notes.
struct PendingNotes {
    std::string store;
    server::nfe::CompanyCertificates certificates;
    std::vector<server::NoteRef> notes;
};

// Builds a store of its own in folder and returns its path, the certificates and the key of each
// note. The pool used here closes on return; callers open their own on out.store. None of this
// belongs in a timing.
PendingNotes makePendingNotes(const Bench& bench, const fs::path& folder, int count) {
    PendingNotes out;
    fs::create_directories(folder);
    out.store = (folder / "notas.db").string();
    server::ConnectionPool pool(out.store, 2);
    auto db = pool.acquire();
    server::migrateSchema(*db);
    demo::loadDemoData(*db, platform::today());
    // The certificates the stand-in trusts.
    demo::useDemoCertificates(bench.folder / "certificados-teste", out.certificates, std::time(nullptr));
    auto model = db->prepare(
        "SELECT I.CDFILIAL, I.NRINVOICE FROM INVOICE I WHERE I.IDGERNFINVOI = 'N'"
        " AND EXISTS (SELECT 1 FROM ITEMINVOICE T WHERE T.CDFILIAL = I.CDFILIAL"
        " AND T.NRINVOICE = I.NRINVOICE) ORDER BY I.CDFILIAL, I.NRINVOICE LIMIT 1");
    if (!model->step()) throw std::runtime_error("os dados de demonstração não têm Invoice sem nota");
    // The texts are copied into strings before the next step, which would end the life of the
    // column data.
    const std::string branch(model->columnText(0)), number(model->columnText(1));
    while (model->step()) {
    }
    // Releases the finished query, so it no longer reads from this connection when the copying
    // transactions begin.
    model.reset();
    const server::NoteIssuing issuing{false, server::nfe::companySigner(out.certificates), {}, {}, {}};
    const platform::FieldDefs keyFields{{"CDFILIAL", platform::FieldType::Text, 4, "", false, false, ""},
                                        {"NRINVOICE", platform::FieldType::Text, 10, "", false, false, ""}};
    const std::string empty = platform::PacketBuilder(keyFields).encode();
    for (int i = 1; i <= count; ++i) {
        char copy[16];
        // i = 1 gives "9000000001": ten characters, the width declared for NRINVOICE in keyFields.
        std::snprintf(copy, sizeof copy, "9%09d", i);
        {
            // An invoice and its items are committed together, before geraNF is asked to make
            // their note.
            server::Transaction tx(*db);
            for (const char* table : {"INVOICE", "ITEMINVOICE"}) {
                // The row goes through a temporary table so that only NRINVOICE has to be named,
                // whatever other columns exist. The number must change before the insert, or the
                // copy would repeat the model's own. COPIA is dropped at the end because the next
                // table needs the name for its own columns.
                auto keep = db->prepare(std::string("CREATE TEMP TABLE COPIA AS SELECT * FROM ") + table +
                                        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
                keep->bindText(1, branch);
                keep->bindText(2, number);
                keep->step();
                keep.reset();
                auto renumber = db->prepare("UPDATE COPIA SET NRINVOICE = ?");
                renumber->bindText(1, copy);
                renumber->step();
                db->exec(std::string("INSERT INTO ") + table + " SELECT * FROM COPIA");
                db->exec("DROP TABLE COPIA");
            }
            tx.commit();
        }
        platform::PacketBuilder items(keyFields);
        items.addRow();
        items.setText(0, branch);
        items.setText(1, copy);
        // The request names one invoice by its key, in the second packet; the other two packets
        // have the same fields and no rows.
        server::NoteRequest req{empty, std::move(items).encode(), empty, branch, platform::today(), 1.0, issuing};
        server::CallStats stats;
        const server::NoteResult made = server::geraNF(*db, req, stats);
        // A NoteRef needs branch, series and number. The series is read back from the stored note,
        // found by the invoice it was made for.
        auto series = db->prepare("SELECT CDSERIE FROM NOTAFISCAL WHERE CDFILIALINV = ? AND NRINVOICE = ?");
        series->bindText(1, branch);
        series->bindText(2, copy);
        series->step();
        out.notes.push_back({branch, std::string(series->columnText(0)), made.nrNota});
    }
    return out;
}

server::SendingSettings sendingTo(const Bench& bench, const PendingNotes& notes, const std::string& name) {
    server::SendingSettings s;
    s.automatic = false;
    s.caBundle = (bench.folder / "ca" / "ca.pem").string();
    s.certificates = notes.certificates;
    s.serverName = name;
    for (const auto& line : server::nfe::Authorizers::builtIn().lines())
        if (line.environment == "homologacao")
            s.urls[line.authorizer + ":homologacao:" + line.service] = bench.standin->url();
    return s;
}

// One note from pending to authorized by the sender: one lot, signature and schemas checked
// both ways, the protocol stored and the nfeProc made and checked.
double authorizeP50(const Bench& bench) {
    const PendingNotes pending = makePendingNotes(bench, bench.folder / "p50", kWarmup + 200);
    server::ConnectionPool pool(pending.store, 4);
    server::NoteSender sender(pool, sendingTo(bench, pending, "bench:1"));
    std::vector<double> ms;
    for (std::size_t i = 0; i < pending.notes.size(); ++i) {
        const auto t0 = Clock::now();
        sender.process(pending.notes[i]);
        // The clock stops before the state is read back, so the check stays out of the figure.
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        auto db = pool.acquire();
        // A note that ended in another state may have taken a shorter path, so its time would not
        // be comparable; the run fails instead.
        if (server::readNoteLife(*db, pending.notes[i])->state != "Autorizada")
            throw std::runtime_error("uma nota não foi autorizada: " +
                                     server::readNoteLife(*db, pending.notes[i])->reason);
        if (i >= static_cast<std::size_t>(kWarmup)) ms.push_back(elapsed);
    }
    return percentile(ms, 0.5);
}

// 1,000 pending notes drained by two servers (two senders with pools of their own).
double drainSeconds(Bench& bench) {
    bench.startStandin("base-drain.jsonl");
    const PendingNotes pending = makePendingNotes(bench, bench.folder / "drain", 1000);
    server::ConnectionPool poolA(pending.store, 4), poolB(pending.store, 4);
    server::NoteSender a(poolA, sendingTo(bench, pending, "bench:a")), b(poolB, sendingTo(bench, pending, "bench:b"));
    const auto t0 = Clock::now();
    // Repeats drainOnce until the store has nothing left to send; asking for one note is enough to
    // know. The connection goes back to the pool at the end of each turn, before the next
    // drainOnce.
    auto drain = [&](server::NoteSender& s, server::ConnectionPool& pool) {
        for (;;) {
            s.drainOnce();
            auto db = pool.acquire();
            if (server::notesToSend(*db, std::time(nullptr), 1).empty()) return;
        }
    };
    std::thread ta([&] { drain(a, poolA); });
    std::thread tb([&] { drain(b, poolB); });
    ta.join();
    tb.join();
    // Taken after both joins, so it is the time of the slower sender.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    auto db = poolA.acquire();
    // An empty queue only says that nothing is due for sending, so each note's state is checked
    // too.
    for (const server::NoteRef& n : pending.notes)
        if (server::readNoteLife(*db, n)->state != "Autorizada")
            throw std::runtime_error("uma nota ficou sem autorização");
    return seconds;
}

}  // namespace

int main() {
    try {
        Bench bench;
        const double request = requestP50(bench);
        figure("tls.request_p50_ms", request, 3);
        const double authorize = authorizeP50(bench);
        figure("nfe.authorize_p50_ms", authorize, 3);
        // Both figures come from the same run and machine, so the ratio carries over better than
        // the times: 30 ms against a 20 ms request gives 1.5.
        figure("nfe.authorize_vs_request_ratio", authorize / request, 2);
        std::printf("# meta: nfe.authorize_vs_request_ratio <= 1.5\n");
        figure("nfe.authorize_1000_s", drainSeconds(bench), 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_nfe: %s\n", e.what());
        return 1;
    }
}
