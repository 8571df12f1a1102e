// Typed work that survives the host: the screen journals its three change logs as they are
// posted (host/unsent_changes.h) and, when it opens, offers back the changes a host that
// ended abnormally left, put back as pending changes over the invoice as stored.
#include "host/consiste.h"
#include "host/showavi.h"
#include "host/velmora.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "invoice/record_lifecycle.h"
#include "platform/widgets/dialogs.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace {

constexpr char kScreen[] = "COT06000";
constexpr const char* kMethods[] = {"SetInvoice", "SetItens", "SetDadosAdi"};
constexpr int kReachDeadlineMs = 3000;  // closing asks the server no longer than this

using InvoiceKey = std::pair<std::string, std::string>;  // branch, number

std::string textOf(const platform::FieldDefs& fields, const std::vector<platform::Value>& row, const char* name) {
    const int i = platform::findFieldIndex(fields, name);
    if (i < 0 || std::size_t(i) >= row.size()) return {};
    const auto* t = std::get_if<std::string>(&row[std::size_t(i)]);
    return t ? *t : std::string();
}

// The invoices a journal's changes belong to, in the order they first appear.
std::vector<InvoiceKey> invoicesOf(const host::LeftJournal& j) {
    std::vector<InvoiceKey> keys;
    for (const host::JournaledLog& log : j.logs)
        for (const platform::DeltaRow& row : log.rows) {
            const auto& values = row.after.empty() ? row.before : row.after;
            InvoiceKey k{textOf(log.fields, values, "CDFILIAL"), textOf(log.fields, values, "NRINVOICE")};
            if (k.second.empty()) continue;
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
        }
    return keys;
}

bool hasRowChanges(const host::LeftJournal& j) {
    return std::any_of(j.logs.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(j.logs.size())), j.logs.end(),
                       [](const host::JournaledLog& l) { return !l.rows.empty(); });
}

// The journals one screen can take back together: the newest, and older ones whose
// invoices it does not share, as long as at most one of them has item or NF message changes
// (a screen holds those of one invoice). The rest wait for a later opening.
std::vector<host::LeftJournal> takenTogether(std::vector<host::LeftJournal> offered) {
    std::vector<host::LeftJournal> taken;
    std::vector<InvoiceKey> invoices;
    bool rows = false;
    for (host::LeftJournal& j : offered) {
        const std::vector<InvoiceKey> mine = invoicesOf(j);
        const bool shared = std::any_of(mine.begin(), mine.end(), [&](const InvoiceKey& k) {
            return std::find(invoices.begin(), invoices.end(), k) != invoices.end();
        });
        if (!taken.empty() && (shared || (rows && hasRowChanges(j)))) continue;
        rows = rows || hasRowChanges(j);
        invoices.insert(invoices.end(), mine.begin(), mine.end());
        taken.push_back(std::move(j));
    }
    return taken;
}

std::string listed(const std::vector<InvoiceKey>& keys) {
    std::string s;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) s += i + 1 == keys.size() ? " e " : ", ";
        s += keys[i].first + "/" + keys[i].second;
    }
    return s;
}

std::string question(const std::vector<host::LeftJournal>& journals) {
    std::vector<std::string> parts;
    for (const host::LeftJournal& j : journals) {
        const std::vector<InvoiceKey> keys = invoicesOf(j);
        const std::string when =
            QDateTime::fromMSecsSinceEpoch(j.lastChangeMs).toString(QStringLiteral("dd/MM/yyyy HH:mm")).toStdString();
        parts.push_back(
            cot::moduleText(keys.size() == 1 ? "pendentes_de_uma" : "pendentes_de_varias", {listed(keys), when}));
    }
    std::string which;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) which += i + 1 == parts.size() ? " e " : "; ";
        which += parts[i];
    }
    return cot::moduleText("pendentes_pergunta", {which});
}

// A journaled row in the field order of `ds` (fields missing from the journal read null).
std::vector<platform::Value> inFieldsOf(const platform::ClientDataSet& ds, const platform::FieldDefs& journaled,
                                        const std::vector<platform::Value>& values) {
    if (values.empty()) return {};
    std::vector<platform::Value> out;
    for (const platform::FieldDef& f : ds.fieldDefs()) {
        const int i = platform::findFieldIndex(journaled, f.name);
        out.push_back(i >= 0 && std::size_t(i) < values.size() ? values[std::size_t(i)] : platform::Value{});
    }
    return out;
}

void putBack(platform::ClientDataSet& ds, const std::vector<const host::JournaledLog*>& logs, const char* method) {
    std::vector<platform::DeltaRow> rows;
    for (const host::JournaledLog* log : logs)
        for (const platform::DeltaRow& r : log->rows)
            rows.push_back(platform::DeltaRow{r.kind, inFieldsOf(ds, log->fields, r.before),
                                              inFieldsOf(ds, log->fields, r.after)});
    if (!rows.empty()) ds.restoreChanges(rows, cot::keyFieldsOf(method));
}

}  // namespace

void TfrmInvoice::startUnsentJournal() {
    const std::string folder = host::Velmora::UnsentChangesFolder();
    if (folder.empty()) return;
    // The store the changes are for: a journal is offered only against the same store.
    std::string store;
    host::ServerResult identity;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] { identity = netInvoice.AppServer().GetStoreIdentity(); });
    if (identity.ok) store = identity.payload;
    journal_ = std::make_unique<host::ScreenJournal>(folder, host::UnsentJournalHeader{kScreen, store, 0, 0, 0},
                                                     [](const std::string& failure) {
                                                         platform::dialogs().message(platform::MsgKind::Warning,
                                                                                     failure, platform::MsgButtons::Ok);
                                                     });
    journal_->follow(cdsInvoice, cot::journalTagOf(kMethods[0]));
    journal_->follow(cdsItens, cot::journalTagOf(kMethods[1]));
    journal_->follow(cdsDadosAdi, cot::journalTagOf(kMethods[2]));
    // Changes that cannot be put back never keep the screen from opening.
    try {
        offerLeftChanges(store);
    } catch (const std::exception& e) {
        platform::dialogs().error(e.what());
    }
}

void TfrmInvoice::offerLeftChanges(const std::string& store) {
    const std::string folder = host::Velmora::UnsentChangesFolder();
    host::LeftJournals left = host::findLeftJournals(folder, kScreen, store);
    for (const std::string& warning : left.warnings)
        platform::dialogs().message(platform::MsgKind::Warning, warning, platform::MsgButtons::Ok);
    if (left.offered.empty()) return;
    const std::vector<host::LeftJournal> journals = takenTogether(std::move(left.offered));
    if (!platform::dialogs().confirm(question(journals))) {
        for (const host::LeftJournal& j : journals) host::setJournalAside(folder, j.path);
        return;
    }
    try {
        putBackLeftChanges(journals);
    } catch (...) {
        // Nothing half put back: the journals stay for the next opening.
        if (cdsItens.Active()) cdsItens.CancelUpdates();
        if (cdsDadosAdi.Active()) cdsDadosAdi.CancelUpdates();
        if (cdsInvoice.Active()) cdsInvoice.CancelUpdates();
        boEditando = false;
        newInvoicePending_ = false;
        unverifiedSends_.clear();
        refreshScreenState();
        throw;
    }
    for (const host::LeftJournal& j : journals) host::setJournalAside(folder, j.path);
}

// The header changes over the list, then the invoice of the item and NF message changes made
// current (its stored rows loaded) and those changes over its rows.
void TfrmInvoice::putBackLeftChanges(const std::vector<host::LeftJournal>& journals) {
    auto logsOf = [&](std::size_t tag) {
        std::vector<const host::JournaledLog*> logs;
        for (const host::LeftJournal& j : journals)
            if (tag < j.logs.size() && !j.logs[tag].rows.empty()) logs.push_back(&j.logs[tag]);
        return logs;
    };
    std::vector<InvoiceKey> invoices;
    for (const host::LeftJournal& j : journals)
        for (InvoiceKey& k : invoicesOf(j)) invoices.push_back(std::move(k));
    listStoredInvoices(invoices);
    putBack(cdsInvoice, logsOf(0), kMethods[0]);
    const host::LeftJournal* rowsJournal = &journals.front();
    for (const host::LeftJournal& j : journals)
        if (hasRowChanges(j)) rowsJournal = &j;
    const std::vector<InvoiceKey> rowsInvoices = invoicesOf(*rowsJournal);
    if (rowsInvoices.empty()) throw platform::Error(cot::moduleText("pendentes_sem_invoice"));
    const InvoiceKey& target = rowsInvoices.front();
    if (!moveToInvoice(target.first + "|" + target.second + "|"))
        throw platform::Error(cot::moduleText("pendentes_sem_abrir", {target.first, target.second}));
    putBack(cdsItens, logsOf(1), kMethods[1]);
    putBack(cdsDadosAdi, logsOf(2), kMethods[2]);
    // The items' values with tax follow the header's tax, as after its post.
    cdsInvoiceAfterPost(cdsInvoice);

    bool inserted = false;
    cdsInvoice.visitLog(
        [&](const platform::LogChange& c) { inserted = inserted || c.change.kind == platform::ChangeKind::Insert; });
    newInvoicePending_ = inserted;
    numberTaken_ = false;
    for (std::size_t tag = 0; tag < std::size(kMethods); ++tag)
        for (const host::JournaledLog* log : logsOf(tag))
            if (log->sendInFlight) unverifiedSends_.insert(kMethods[tag]);
    journal_->rewrite();
    boEditando = true;
    ShowPage(tshFormulario);
    refreshScreenState();
}

// The invoices of left changes that are stored but not in the list (another filter) join it
// as stored, so that their changes go over what is stored now.
void TfrmInvoice::listStoredInvoices(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<platform::Packet> missing;
    for (const auto& [branch, number] : keys) {
        if (moveToInvoice(branch + "|" + number + "|", false)) continue;
        host::ServerResult row;
        host::Showavi::UnderShowAvi(host::Showavi::AviServer,
                                    [&] { row = netInvoice.AppServer().GetInvoiceRow(branch, number); });
        platform::Packet p = platform::Packet::decode(host::Consiste::CheckResultServ(std::move(row), true, 0));
        if (p.rowCount() > 0) missing.push_back(std::move(p));
    }
    if (missing.empty()) return;
    const platform::Packet list = platform::Packet::decode(cdsInvoice.Data());
    platform::PacketBuilder all(list.fields());
    auto copyRow = [&](const platform::Packet& from, std::size_t r) {
        all.addRow();
        for (std::size_t c = 0; c < list.fields().size(); ++c) {
            const int at = from.fieldIndex(list.fields()[c].name);
            if (at >= 0) all.setValue(c, from.value(std::size_t(at), r));
        }
    };
    for (std::size_t r = 0; r < list.rowCount(); ++r) copyRow(list, r);
    for (const platform::Packet& p : missing) copyRow(p, 0);
    cdsInvoice.SetData(std::move(all).encode());
}

// Closing with changes while no server answers: they may be kept for the next opening.
bool TfrmInvoice::askKeepUnsentChanges() {
    if (!journal_ || !journal_->pending()) return false;
    const int deadline = netInvoice.deadlineMs();
    netInvoice.setDeadlineMs(std::min(deadline, kReachDeadlineMs));
    bool reachable = true;
    try {
        netInvoice.AppServer().Ping();
    } catch (const host::ServerUnavailable&) {
        reachable = false;
    } catch (const platform::Error&) {
        // It answered, if only to refuse: the changes can be sent.
    }
    netInvoice.setDeadlineMs(deadline);
    if (reachable || !platform::dialogs().confirm(cot::moduleText("pendentes_manter"))) return false;
    journal_->keep();
    return true;
}
