// A filter confirmation whose answer holds 100,000 invoices, on the real screen and dialog:
// from the click until the list grid has painted, against reading the same rows through
// the sqlite3 C API; and, in a fresh process whose server is this one, the peak resident
// growth over the packet's size.
#include "bench/screen/screen_benches.h"

#include "filter/cli_cot06002.h"
#include "filter/frm_filtro_invoice.h"
#include "host/consiste.h"
#include "host/net/net_connection.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "server/storage/database.h"
#include "server/storage/sql_date.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace benchscreen {
namespace {

constexpr int kInvoices = 100000;
constexpr int kRuns = 3;
constexpr int kDueInDays = 1000;  // a day that holds only the benchmark's invoices

platform::Date dueDay() { return platform::Date{platform::today().days + kDueInDays}; }

// kInvoices invoices due on dueDay(), spread over the demo's branches and clients.
void addInvoices(const std::string& database) {
    auto db = server::openDatabase(database);
    const std::string due = server::toSqlDate(dueDay()), issued = server::toSqlDate(platform::today());
    // n counts from 0 to kInvoices - 1. f and c number their rows from 0, so the modulo picks
    // exactly one branch and one client per invoice: with 3 branches, i = 7 takes k = 1. x and t
    // give one row each, so the joins do not multiply the count, but an empty reference table
    // would leave nothing to insert. Numbers run from 9000000000 to 9000099999 and start over on a
    // second call, so this is for one call per database. For i = 4 the subtotal is 1015 and the
    // total 1141.875.
    db->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kInvoices - 1) +
             "), f AS (SELECT CDFILIAL, CDEMPRESA, ROW_NUMBER() OVER (ORDER BY CDFILIAL) - 1 AS k FROM FILIAL),"
             " c AS (SELECT CDCLIENTE, ROW_NUMBER() OVER (ORDER BY CDCLIENTE) - 1 AS k FROM CLIENTE),"
             " x AS (SELECT CDINDICE, CDTPINDICE FROM INDICE ORDER BY CDINDICE LIMIT 1),"
             " t AS (SELECT CDTPBAIXAREC FROM TIPOBAIXAREC ORDER BY CDTPBAIXAREC LIMIT 1)"
             " INSERT INTO INVOICE (CDFILIAL, NRINVOICE, CDCLIENTE, CDEMPRESA, CDINDICE, DSLOCAEMBARQ, CDTPBAIXAREC,"
             " CDTPINDICE, IDGERNFINVOI, DTVENINVOICE, DTINVOICE, VRPEACRINVOI, VRSUBTOTAL, VRTOTAL)"
             " SELECT f.CDFILIAL, printf('9%09d', n.i), c.CDCLIENTE, f.CDEMPRESA, x.CDINDICE,"
             " 'Porto de Santos - SP, lote ' || n.i, t.CDTPBAIXAREC, x.CDTPINDICE, 'N', '" +
             due + "', '" + issued +
             "', 12.5, 1000 + n.i * 3.75, (1000 + n.i * 3.75) * 1.125 FROM n, x, t"
             " JOIN f ON f.k = n.i % (SELECT COUNT(*) FROM FILIAL)"
             " JOIN c ON c.k = n.i % (SELECT COUNT(*) FROM CLIENTE)");
}

// The same rows, with the names and addresses of the reference tables, every text copied
// out of the engine (into buffers kept from row to row).
double sqliteRead(const std::string& database, std::size_t& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("could not open the demo database");
    const std::string sql =
        "SELECT I.*, F.NMFILIAL, E.NMEMPRESA, E.DSENDEEMPR, E.CDPAISEMPR, E.SGESTADOEMPR, E.CDMUNICIPIOEMPR,"
        " E.NRCEPEMPR, E.NRINSJUREMPR, E.NMMUNICIPIOEMPR, E.NMESTADOEMPR, E.NMPAISEMPR, C.IDTPIJURCLIE,"
        " C.CDPAISCLIE, C.SGESTADOCLIE, C.CDMUNICIPIOCLIE, C.NMRAZSOCCLIE, C.DSENDECLIE, C.DSCOMPENDCLI,"
        " C.NMBAIRCLIE, C.NRCEPCLIE, C.NMFANTCLIE, C.NRINSJURCLIE, C.NMMUNICIPIOCLIE, C.NMESTADOCLIE,"
        " C.NMPAISCLIE, X.NMINDICE, X.SGINDICE, X.IDPERVALOR, T.NMTPBAIXAREC"
        " FROM INVOICE I LEFT JOIN FILIAL F ON F.CDFILIAL = I.CDFILIAL"
        " LEFT JOIN EMPRESA E ON E.CDEMPRESA = I.CDEMPRESA LEFT JOIN CLIENTE C ON C.CDCLIENTE = I.CDCLIENTE"
        " LEFT JOIN INDICE X ON X.CDINDICE = I.CDINDICE LEFT JOIN TIPOBAIXAREC T ON T.CDTPBAIXAREC = I.CDTPBAIXAREC"
        " WHERE I.IDGERNFINVOI = 'N' AND I.DTVENINVOICE >= ? AND I.DTVENINVOICE <= ?"
        " ORDER BY I.CDFILIAL, I.NRINVOICE";
    sqlite3_stmt* st = nullptr;
    QElapsedTimer timer;
    // Started after the open and before the prepare, so compiling the statement counts and opening
    // the database does not.
    timer.start();
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const std::string due = server::toSqlDate(dueDay());
    // Both bounds are the same day, the range filterToPaint enters in the dialog.
    sqlite3_bind_text(st, 1, due.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, due.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> texts(static_cast<std::size_t>(sqlite3_column_count(st)));
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (std::size_t c = 0; c < texts.size(); ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, int(c)));
            // A NULL column gives a null pointer and 0 bytes, hence an empty text. The text is
            // asked for before its length, so that the length is that of the converted text.
            texts[c].assign(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, int(c))));
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

// Opens the filter from the screen's button and runs `steps` while the dialog is shown.
void whileShown(TfrmInvoice& f, const std::function<void(TfrmFiltroInvoice&)>& steps) {
    if (!f.OnListPage()) f.ShowPage(f.tshFolhaDados);  // the filter is offered on the list page
    // The timer's context: when it goes out of scope a timer that has not fired is dropped, so the
    // lambda cannot run on dead references.
    QObject scope;
    // Queued before the click, because it has to fire from the event loop that runs while the
    // dialog is open. If no dialog is visible by then, steps is not called, and callers see this
    // from their values still at -1.
    QTimer::singleShot(0, &scope, [&] {
        if (frmFiltroInvoice && frmFiltroInvoice->isVisible()) steps(*frmFiltroInvoice);
        // Confirming may already have closed the dialog, so it is looked up again; if it is still
        // open, closing it lets the click return.
        if (frmFiltroInvoice && frmFiltroInvoice->isVisible()) frmFiltroInvoice->close();
    });
    f.sbtFiltro->Click();
}

// The confirmation of the benchmark's day, from the click until the grid has painted.
double filterToPaint(TfrmInvoice& f) {
    double ms = -1;
    whileShown(f, [&](TfrmFiltroInvoice& d) {
        d.depVencIni->SetDate(dueDay());
        d.depVencFim->SetDate(dueDay());
        QElapsedTimer timer;
        timer.start();
        d.sbtConfirma->Click();
        // repaint() paints at once, where update() would only queue the painting and leave it out
        // of the time.
        f.dbgPadrao->viewport()->repaint();
        ms = double(timer.nsecsElapsed()) / 1e6;
    });
    // Checked out here rather than in the lambda, since an exception must not pass through Qt's
    // event loop.
    if (ms < 0 || f.cdsInvoice.RecordCount() != kInvoices)
        throw std::runtime_error("the filter did not list the benchmark's invoices");
    return ms;
}

// The key includes its colon, as in "VmRSS:"; stol skips the blanks after it and stops before the
// unit. The result is -1 if no line starts with the key.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// Asks the server for the same day's answer over a connection of its own; its size is what the
// memory growth is divided by.
std::size_t packetBytes(int port) {
    host::TNetConnection c;
    c.setHost("127.0.0.1");
    c.setPort(port);
    c.Open();
    return host::Consiste::CheckResultServ(c.AppServer().GetInvoice("N", "", "T", "", "T", dueDay(), dueDay()), true, 0)
        .size();
}

}  // namespace

void benchFilter(ScreenEnv& env) {
    addInvoices(env.databasePath());
    TfrmInvoice& f = env.screen();
    std::vector<double> screenRuns, sqliteRuns;
    std::size_t rows = 0;
    // Screen and sqlite take turns, so a slow stretch of the machine is less likely to fall on one
    // alone.
    for (int run = 0; run < kRuns; ++run) {
        screenRuns.push_back(filterToPaint(f));
        sqliteRuns.push_back(sqliteRead(env.databasePath(), rows));
    }
    // sqliteRead starts the count again on each call, so this checks the last run.
    if (rows != std::size_t(kInvoices)) throw std::runtime_error("sqlite read the wrong rows");
    const double screen = median(screenRuns), sqlite = median(sqliteRuns);
    std::printf("screen.filter_100k_ms = %.1f\n", screen);
    std::printf("sqlite.read_100k_ms = %.1f\n", sqlite);
    std::printf("screen.filter_vs_sqlite_ratio = %.2f (goal <= 1.5)\n", screen / sqlite);

    // Memory in a fresh process: this binary again, on this server and database.
    const std::size_t packet = packetBytes(env.serverPort());
    // The runs above have already grown this process, which would hide part of the growth; a new
    // one starts without them.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--filter-memory", QString::number(env.serverPort()), QString::fromStdString(env.databasePath())});
    // Waits at most five minutes. The child's exit code 1 ends up here as an exception.
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        throw std::runtime_error("the memory run failed: " + child.readAllStandardError().toStdString());
    const double growth = child.readAllStandardOutput().trimmed().toDouble();
    std::printf("screen.filter_100k_packet_mb = %.1f\n", double(packet) / 1048576.0);
    std::printf("screen.filter_100k_peak_growth_mb = %.1f\n", growth / 1048576.0);
    std::printf("screen.filter_100k_peak_growth_vs_packet_ratio = %.2f (goal <= 2.5)\n", growth / double(packet));
}

int filterMemoryRun(int port, const std::string& database) {
    // Uses the server and database of the calling process, where benchFilter has already added the
    // invoices.
    ScreenEnv env(ScreenEnv::Existing{database, port});
    TfrmInvoice& f = env.screen();
    long baselineKb = -1, peakKb = -1;
    whileShown(f, [&](TfrmFiltroInvoice& d) {
        d.depVencIni->SetDate(dueDay());
        d.depVencFim->SetDate(dueDay());
        // Painting still pending for the dialog is done now, so that it is not counted as growth.
        ScreenEnv::flushEvents();
        baselineKb = statusKb("VmRSS:");
        // Writing 5 sets VmHWM back to the present resident size; otherwise an earlier peak, such
        // as one from startup, could be reported. The temporary stream is closed at the end of
        // this statement, so the reset is in force before the click.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        d.sbtConfirma->Click();
        f.dbgPadrao->viewport()->repaint();
        // Read after the repaint, so that memory taken for painting the grid is part of the peak.
        peakKb = statusKb("VmHWM:");
    });
    // Nothing is printed on failure: the -1 values mean that the dialog was not shown or /proc
    // could not be read.
    if (baselineKb < 0 || peakKb < 0 || f.cdsInvoice.RecordCount() != kInvoices) return 1;
    // /proc counts in units of 1024 bytes: from 80000 to 130000 gives 50000 * 1024 = 51200000
    // bytes.
    std::printf("%ld\n", (peakKb - baselineKb) * 1024);
    return 0;
}

}  // namespace benchscreen
