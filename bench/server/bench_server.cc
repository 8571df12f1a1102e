// Application server benchmarks: the invoice list, saving items, call latency and
// concurrent moves, each beside an anchor measured in the same run. SQLite always;
// PostgreSQL too (prefix "pg.") when INVOICE_TEST_PG holds a connection string.
// `bench_server NAME...` runs only the subjects named (list, save, latency, moves), as a
// profile of one of them wants.
#include "bench/server/bench_store.h"
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"
#include "proto/pick_list.h"
#include "server/storage/schema.h"
#include "tools/server_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListRows = 100000;
constexpr int kSaveItems = 1000;
constexpr int kLatencyCalls = 3000;
constexpr int kClients = 16;
constexpr int kMoveItems = 20;
constexpr int kMoveMessages = 3;
constexpr int kRepeats = 3;
// A save is short and ends in a sync to disk whose time varies from call to call: its
// median is taken over more calls.
constexpr int kSaveRepeats = 15;
// Invoice numbers: 1..kListRows listed; the move and save invoices are among them.
constexpr int kFirstSaveInvoice = 1000;
// With three repeats the saves use invoices 1000 to 1002 and the raw inserts 2000 to 2002, while
// the seeded details sit on 1 to 16, so no measurement adds items to an invoice another one uses.
constexpr int kFirstRawInvoice = 2000;
const platform::Date kFirstDue{43800};  // 2089-12-03, far from any demo data
constexpr int kDueDays = 365;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Needs at least one value; the three repeats give v[1].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

void figure(const std::string& name, double value, int decimals = 1) {
    std::printf("%s = %.*f\n", name.c_str(), decimals, value);
    // Flushed line by line, so figures already measured are out even if a later benchmark throws.
    std::fflush(stdout);
}

// The goal is only printed beside the value; missing it does not change the exit code.
void ratio(const std::string& name, double value, const char* goal) {
    std::printf("%s = %.2f (goal %s)\n", name.c_str(), value, goal);
    std::fflush(stdout);
}

void connect(host::TNetConnection& conn, const tools::ServerProcess& server) {
    conn.setHost(server.host());
    conn.setPort(server.port());
    conn.setDeadlineMs(120000);
    conn.Open();
}

void benchList(const std::string& p, const std::string& anchorName, host::TNetConnection& conn, server::Database& db) {
    const std::string branches = rdm::encodePickList({bench::kBranch});
    std::vector<double> call, transfer, load, anchor;
    std::size_t loaded = 0, read = 0, bytes = 0;
    for (int i = 0; i < kRepeats; ++i) {
        const auto t0 = Clock::now();
        host::ServerResult r =
            conn.AppServer().GetInvoice("", "", "", branches, "", kFirstDue, platform::Date{kFirstDue.days + kDueDays});
        transfer.push_back(msSince(t0));
        const auto t1 = Clock::now();
        platform::ClientDataSet cds("cdsInvoice");
        bytes = r.payload.size();
        cds.SetData(host::checkResult(std::move(r)));
        load.push_back(msSince(t1));
        call.push_back(msSince(t0));
        loaded = static_cast<std::size_t>(cds.RecordCount());
        anchor.push_back(bench::readInvoicesMs(db, read));
    }
    if (loaded != kListRows || read != kListRows)
        std::fprintf(stderr, "bench_server: %zu rows listed, %zu read, %d expected\n", loaded, read, kListRows);
    figure(p + "server.getinvoice_100k_ms", median(call));
    // Where the time goes: the call until the packet is in memory, then the dataset load.
    figure(p + "server.getinvoice_call_100k_ms", median(transfer));
    figure(p + "client.load_100k_ms", median(load));
    figure(p + "server.getinvoice_100k_mb", static_cast<double>(bytes) / (1024.0 * 1024.0));
    figure(anchorName, median(anchor));
    ratio(p + "server.getinvoice_vs_" + (p.empty() ? "sqlite" : "read") + "_ratio", median(call) / median(anchor),
          p.empty() ? "<= 0.6" : "<= 1.0");
}

void benchSave(const std::string& p, const std::string& anchorName, host::TNetConnection& conn, server::Database& db) {
    std::vector<double> call, anchor;
    for (int i = 0; i < kSaveRepeats; ++i) {
        const std::string delta = bench::itemInsertDelta(kFirstSaveInvoice + i, kSaveItems);
        const auto t0 = Clock::now();
        host::checkResult(conn.AppServer().SetItens(delta));
        call.push_back(msSince(t0));
        anchor.push_back(bench::rawInsertItemsMs(db, kFirstRawInvoice + i, kSaveItems));
    }
    figure(p + "server.setitens_1000_ms", median(call));
    figure(anchorName, median(anchor));
    ratio(p + "server.setitens_vs_raw_ratio", median(call) / median(anchor), "<= 1.6");
}

// One prepared single-row SELECT on the store, run again and again: the store's own round
// trip (on PostgreSQL a libpq connection over TCP, as the server's).
class StoreRoundTrip {
public:
    // Prepared once per object, leaving run() with only the reset, the binding and the steps.
    explicit StoreRoundTrip(server::Database& db)
        : st_(db.prepare("SELECT NRINVOICE FROM INVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?")) {}
    void run(int n) {
        st_->reset();
        st_->bindText(1, bench::kBranch);
        st_->bindText(2, bench::invoiceNumber(n));
        // A missing row would time an empty search, so it ends the benchmark.
        if (!st_->step()) throw std::runtime_error("a linha do round trip não existe");
        // Steps on until no row is left, so the query is complete when its time is taken.
        while (st_->step()) {
        }
    }

private:
    std::unique_ptr<server::Statement> st_;
};

void benchLatency(const std::string& p, host::TNetConnection& conn, server::Database& db) {
    std::vector<double> call, ping, roundTrip;
    StoreRoundTrip store(db);
    call.reserve(kLatencyCalls);
    ping.reserve(kLatencyCalls);
    // Bounded by count and by time: a slow store must not stretch the run without end.
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < kLatencyCalls && Clock::now() < until; ++i) {
        auto t0 = Clock::now();
        host::checkResult(conn.AppServer().GetMax(bench::kBranch));
        call.push_back(msSince(t0) * 1000);
        t0 = Clock::now();
        conn.AppServer().Ping();
        ping.push_back(msSince(t0) * 1000);
        t0 = Clock::now();
        store.run(i % kClients + 1);
        roundTrip.push_back(msSince(t0) * 1000);
    }
    figure(p + "server.call_p50_us", percentile(call, 0.5), 0);
    figure(p + "server.call_p99_us", percentile(call, 0.99), 0);
    figure(p + "grpc.ping_p50_us", percentile(ping, 0.5), 0);
    ratio(p + "server.call_vs_ping_ratio", percentile(call, 0.5) / percentile(ping, 0.5), "<= 1.5");
    if (p.empty()) return;  // SQLite's round trip is a function call: no floor to add
    // A call can cost no less than a ping plus one round trip to the store.
    figure(p + "roundtrip_p50_us", percentile(roundTrip, 0.5), 0);
    ratio(p + "server.call_vs_floor_ratio",
          percentile(call, 0.5) / (percentile(ping, 0.5) + percentile(roundTrip, 0.5)), "<= 1.1");
}

// Runs `work` on `clients` connections, client c on servers[c % servers.size()], for
// `seconds` counted once every client is connected; returns operations per second and
// fills the latencies (ms) of every operation.
template <class Work>
double runClients(const std::vector<const tools::ServerProcess*>& servers, int clients, double seconds, Work work,
                  std::vector<double>& latencies) {
    std::vector<std::vector<double>> perClient(clients);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    std::atomic<bool> failed{false};
    std::latch connected(clients), go(1);
    Clock::time_point until;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            try {
                host::TNetConnection conn;
                auto state = [&] {
                    try {
                        connect(conn, *servers[std::size_t(c) % servers.size()]);
                        auto s = work.start(c);
                        connected.count_down();
                        return s;
                    } catch (...) {
                        connected.count_down();
                        throw;
                    }
                }();
                go.wait();
                while (Clock::now() < until) {
                    const auto s = Clock::now();
                    work(conn, c, state);
                    perClient[c].push_back(msSince(s));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_server: client %d: %s\n", c, e.what());
                failed = true;
                go.wait();
            }
        });
    connected.wait();
    const auto t0 = Clock::now();
    until = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go.count_down();
    for (auto& t : threads) t.join();
    const double elapsed = msSince(t0) / 1000;
    std::size_t ops = 0;
    for (auto& v : perClient) {
        ops += v.size();
        latencies.insert(latencies.end(), v.begin(), v.end());
    }
    return failed ? 0 : static_cast<double>(ops) / elapsed;
}

// The screen's move: the items and NF messages of one of the seeded invoices.
struct Move {
    // No state is needed between moves; the int only satisfies runClients, which passes the result
    // of start() back on each call.
    int start(int) const { return 0; }
    void operator()(host::TNetConnection& conn, int c, int&) const {
        // The remainder matters when there are more clients than seeded invoices: of 32 clients,
        // number 16 reads invoice 1, as number 0 does.
        const std::string nr = bench::invoiceNumber(c % kClients + 1);
        platform::ClientDataSet items("cdsItens"), messages("cdsDadosAdi");
        items.SetData(host::checkResult(conn.AppServer().GetItens(bench::kBranch, nr)));
        messages.SetData(host::checkResult(conn.AppServer().GetDadosAdi(bench::kBranch, nr)));
        // A short item list would make the move cheaper than intended, so it fails the client and
        // with it the rate.
        if (items.RecordCount() != kMoveItems) throw std::runtime_error("itens incompletos");
    }
};

// The same interface as Move with a bare ping as the operation, giving the rate of the connection
// and the server's call handling alone.
struct PingOnly {
    int start(int) const { return 0; }
    void operator()(host::TNetConnection& conn, int, int&) const { conn.AppServer().Ping(); }
};

// What a move cannot go below: its two calls' pings and two round trips to the store, on a
// store connection of each client's own.
struct MoveFloor {
    // The order of the members matters: the statement is destroyed before the database connection
    // it was prepared on.
    struct Store {
        std::unique_ptr<server::Database> db;
        std::unique_ptr<StoreRoundTrip> roundTrip;
    };
    std::string storage;
    Store start(int) const {
        Store s{server::openDatabase(storage), nullptr};
        // The statement refers to the database object on the heap, which stays in place when the
        // Store is moved out to the caller.
        s.roundTrip = std::make_unique<StoreRoundTrip>(*s.db);
        return s;
    }
    void operator()(host::TNetConnection& conn, int c, Store& store) const {
        // One pass for each of the two server calls a move makes, so the resulting rate is in
        // moves and can be set against that of Move directly.
        for (int call = 0; call < 2; ++call) {
            conn.AppServer().Ping();
            store.roundTrip->run(c % kClients + 1);
        }
    }
};

// Each concurrent measure runs in turns of a share of its time, taking turns with the
// measures it is held against, so that a slow stretch of the machine falls on all alike.
constexpr int kTurns = 5;

// The moves per second of kClients clients on one server, beside their floor.
void benchMoves(const std::string& p, const tools::ServerProcess& server, const std::string& storage, double seconds) {
    std::vector<double> moveLatency, pingLatency, floorLatency;
    double moves = 0, pings = 0, floor = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        moves += runClients({&server}, kClients, seconds / kTurns, Move{}, moveLatency) / kTurns;
        pings += runClients({&server}, kClients, seconds / kTurns, PingOnly{}, pingLatency) / kTurns;
        if (!p.empty())
            floor += runClients({&server}, kClients, seconds / kTurns, MoveFloor{storage}, floorLatency) / kTurns;
    }
    figure(p + "server.moves_per_s_16", moves, 0);
    figure(p + "server.moves_p99_ms", moveLatency.empty() ? 0 : percentile(moveLatency, 0.99), 2);
    figure(p + "grpc.pings_per_s_16", pings, 0);
    ratio(p + "server.moves_vs_ping_ratio", pings > 0 ? moves / pings : 0, ">= 0.35");
    if (!p.empty()) {
        figure(p + "floor.moves_per_s_16", floor, 0);
        ratio(p + "server.moves_vs_floor_ratio", floor > 0 ? moves / floor : 0, ">= 0.9");
    }
}

// Two servers on one store, twice the clients, against the floor of as many clients on
// their own store connections (what the machine allows, whatever its cores).
void benchTwoServers(const std::string& p, const tools::ServerProcess& first, const std::string& storage, double seconds) {
    tools::ServerProcess second(tools::executableDir() + "/invoice_server", {"--db", storage, "--log-level", "error"});
    std::vector<double> latency, floorLatency;
    double moves = 0, floor = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        moves += runClients({&first, &second}, 2 * kClients, seconds / kTurns, Move{}, latency) / kTurns;
        floor += runClients({&first, &second}, 2 * kClients, seconds / kTurns, MoveFloor{storage}, floorLatency) / kTurns;
    }
    figure(p + "two_servers.moves_per_s_32", moves, 0);
    figure(p + "floor.moves_per_s_32", floor, 0);
    ratio(p + "two_servers.moves_vs_floor_32_ratio", floor > 0 ? moves / floor : 0, ">= 0.8");
}

void prepareStore(server::Database& db) {
    server::migrateSchema(db);
    bench::seedInvoices(db, kListRows, kFirstDue, kDueDays);
    for (int c = 0; c < kClients; ++c) bench::seedDetails(db, c + 1, kMoveItems, kMoveMessages);
    // The seeded rows vacuumed and analysed now: otherwise autovacuum takes them up on the
    // same cores in the middle of whichever measure it meets.
    if (db.engine() == "postgresql") db.exec("VACUUM ANALYZE");
}

const std::set<std::string> kSubjects{"list", "save", "latency", "moves"};

void runEngine(const std::string& prefix, const std::string& storage, const std::string& readAnchor,
               const std::string& insertAnchor, double moveSeconds, const std::set<std::string>& named) {
    const auto wanted = [&](const char* subject) { return named.empty() || named.count(subject) > 0; };
    auto db = server::openDatabase(storage);
    prepareStore(*db);
    tools::ServerProcess server(tools::executableDir() + "/invoice_server", {"--db", storage, "--log-level", "error"});
    host::TNetConnection conn;
    connect(conn, server);
    if (wanted("list")) benchList(prefix, readAnchor, conn, *db);
    if (wanted("save")) benchSave(prefix, insertAnchor, conn, *db);
    if (wanted("latency")) benchLatency(prefix, conn, *db);
    if (wanted("moves")) {
        benchMoves(prefix, server, storage, moveSeconds);
        if (!prefix.empty()) benchTwoServers(prefix, server, storage, moveSeconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::set<std::string> named(argv + 1, argv + argc);
    for (const std::string& name : named)
        if (kSubjects.count(name) == 0) {
            std::fprintf(stderr, "bench_server: no subject named %s\n", name.c_str());
            return 1;
        }
    const char* secondsEnv = std::getenv("BENCH_SERVER_SECONDS");
    const double moveSeconds = secondsEnv ? std::max(1.0, std::atof(secondsEnv)) : 10.0;
    // The cores this run may use (taskset): every ratio is read beside them.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    figure("cpu.cores", sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0, 0);
    try {
        char tmpl[] = "/tmp/bench_server.XXXXXX";
        const std::filesystem::path dir = ::mkdtemp(tmpl);
        runEngine("", (dir / "invoice.sqlite").string(), "sqlite.read_100k_ms", "sqlite.insert_1000_ms", moveSeconds,
                  named);
        std::filesystem::remove_all(dir);
        if (const char* pg = std::getenv("INVOICE_TEST_PG"); pg && *pg)
            runEngine("pg.", pg, "pg.read_100k_ms", "pg.insert_1000_ms", moveSeconds, named);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
