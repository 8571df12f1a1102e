#include "tools/soak/soak_session.h"

#include "db/demo/demo_catalog.h"
#include "db/fields/invoice_fields.h"
#include "db/fields/invoice_rules.h"
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"
#include "platform/data/text_format.h"
#include "platform/data/today.h"
#include "proto/code_form.h"
#include "proto/pick_list.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ClientDataSet;
using Dataset = std::unique_ptr<ClientDataSet>;

// Soak invoices fall due in a window of their own, after every demo invoice and within the
// demo index values, so a filter on it lists them alone.
constexpr int kDueFrom = 200, kDueDays = 30;
// A login waits for the password hashes of every other client's login (two at a time per
// server); a server may be killed meanwhile.
constexpr int kLoginDeadlineMs = 120000, kLoginAttempts = 20;
// generateNote indexes this with between(0, 2), so the array and that range have to change
// together.
const char* const kNoteBranches[] = {"0001", "0002", "0003"};

// What a call came to, as the client can tell.
struct Answer {
    Outcome outcome = Outcome::Confirmed;
    std::string payload;
    std::string message;
    bool ok() const { return outcome == Outcome::Confirmed; }
};

// Joins the field values with a slash in the order given, for example branch/number or
// branch/number/sequence. The order must match the keys that create, appendItem and addMessage
// build by hand, or the journal would name the same row in two ways.
std::string keyOf(const ClientDataSet& ds, std::initializer_list<const char*> fields) {
    std::string key;
    for (const char* f : fields) {
        if (!key.empty()) key += '/';
        key += const_cast<ClientDataSet&>(ds).FieldByName(f).AsString();
    }
    return key;
}

}  // namespace

struct Session::State {
    SessionOptions o;
    Journal& journal;
    std::mt19937 random;
    host::TNetConnection conn;
    std::size_t server = 0;
    long serial = 0;
    platform::Date today = platform::today();
    Dataset list;  // the last list loaded
    Dataset kept;  // a copy of an older list, kept for a while: what a stale change starts from
    struct Loaded {
        std::string invoice;
        Dataset rows;
    };
    std::optional<Loaded> items;  // the last items loaded, kept for stale changes
    bool voided = false;  // client 0 voids one range of numbers, once, after a third of the run
    Clock::time_point voidAt;
    Clock::time_point switchAt;  // client 1 flips the NF-e contingency now and then
    bool contingencyOn = false;  // as the last confirmed switch left it
    int sessionRefusals = 0;  // calls refused for want of a session, which never should be
    std::string lastSessionRefusal;

    State(SessionOptions options, Journal& j) : o(std::move(options)), journal(j), random(o.seed) {
        conn.setThrowException(true);  // a lost answer must be told from a refusal
        conn.setDeadlineMs(o.deadlineMs);
        // Reads the server index at each connect, so a move to the next address takes effect when
        // the connection is next opened. The last colon splits host from port: "host:5000" gives
        // "host" and 5000.
        conn.BeforeConnect = [this](host::TNetConnection& c) {
            const std::string& address = o.servers[server % o.servers.size()];
            const std::size_t colon = address.rfind(':');
            c.setHost(address.substr(0, colon));
            c.setPort(std::stoi(address.substr(colon + 1)));
        };
    }

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(between(0, static_cast<int>(v.size()) - 1))];
    }

    // The clients a fiscal note can go to: abroad, or a Brazilian company (never a person).
    static const std::vector<demo::Client>& noteRecipients() {
        static const std::vector<demo::Client> clients = [] {
            std::vector<demo::Client> out;
            for (const demo::Client& k : demo::catalog().clients)
                if (k.type != demo::PersonType::Person) out.push_back(k);
            return out;
        }();
        return clients;
    }

    std::string nextTextTag() { return textTag(o.client, ++serial); }
    long long nextItemTag() { return itemTagNumber(o.client, ++serial); }

    void nextServer() { ++server; }

    // A failed open moves on to the next address and waits 100 ms, so the loop in run does not
    // spin while the servers are down. It returns false rather than retrying here, which lets run
    // check the time between attempts.
    bool connected() {
        if (conn.Connected()) return true;
        try {
            conn.Open();
            return true;
        } catch (const platform::Error&) {
            nextServer();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        }
    }

    // A call of the connection. Transport failures and answers that do not read leave the
    // outcome unknown; every other failure is the server's refusal.
    Answer call(const std::function<host::ServerResult()>& f) {
        Answer a;
        try {
            host::ServerResult r = f();
            a.outcome = r.ok ? Outcome::Confirmed : Outcome::Refused;
            a.payload = std::move(r.payload);
            a.message = std::move(r.message);
        } catch (const host::ServerUnavailable& e) {
            a = {Outcome::Unknown, {}, e.what()};
            nextServer();
        } catch (const host::InvalidAnswer& e) {
            a = {Outcome::Unknown, {}, e.what()};
        } catch (const host::SessionRequired& e) {
            // Nothing was done; but the client's session lives until it logs out.
            a = {Outcome::Refused, {}, e.what()};
            ++sessionRefusals;
            lastSessionRefusal = e.what();
        } catch (const platform::Error& e) {
            a = {Outcome::Refused, {}, e.what()};
        }
        return a;
    }

    // The client's own session. A new user sets a new password at its first login; a change
    // whose answer was lost may have been stored, so a refused login then tries the other one.
    // Any other refusal is a store that failed under a restart ("tente entrar de novo"): the
    // client's password is right, so it waits and tries again.
    void logIn() {
        const std::string renewed = o.password + "-renovada";
        std::string known = o.password, last;
        bool changeMayBeStored = false;
        conn.setDeadlineMs(kLoginDeadlineMs);
        for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
            if (!connected()) continue;
            try {
                host::SessionInfo s = server_().Login(o.user, known);
                if (!s.ok && s.mustChangePassword) {
                    changeMayBeStored = true;
                    s = server_().TrocarSenha(o.user, known, renewed);
                    if (s.ok) known = renewed;
                }
                if (s.ok) {
                    if (s.user != o.user)
                        throw platform::Error("a sessão aberta é de " + s.user + ", não de " + o.user);
                    conn.setSessionToken(s.token);
                    conn.setDeadlineMs(o.deadlineMs);
                    return;
                }
                last = s.message;
                if (changeMayBeStored) {
                    known = known == renewed ? o.password : renewed;
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            } catch (const host::ServerUnavailable& e) {
                last = e.what();
                nextServer();
            }
        }
        throw platform::Error("não foi possível entrar como " + o.user + ": " + last);
    }

    // The server names the session's own user.
    void checkSession() {
        const std::int64_t start = nowUs();
        std::string user;
        Answer a = call([&] {
            user = server_().GetSessao().user;
            return host::ServerResult{true, {}, {}};
        });
        if (a.ok() && user != o.user) {
            a = {Outcome::Refused, {}, "a sessão é de " + user + ", não de " + o.user};
            ++sessionRefusals;
            lastSessionRefusal = a.message;
        }
        record("session", a, start);
    }

    // Logout ends the session on every server: the next call with it is refused.
    void logOut() {
        bool ended = false;
        for (int attempt = 1; attempt <= kLoginAttempts && !ended; ++attempt) {
            if (!connected()) continue;
            try {
                server_().Logout();
                ended = true;
            } catch (const host::ServerUnavailable&) {
                nextServer();
            }
        }
        if (!ended) return;  // no server answered: whether the session ended is not known
        for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
            if (!connected()) continue;
            try {
                server_().GetSessao();
                throw platform::Error("a sessão de " + o.user + " ainda é aceita depois de encerrada");
            } catch (const host::SessionRequired&) {
                return;
            } catch (const host::ServerUnavailable&) {
                nextServer();
            }
        }
    }

    // The end time is taken here, so callers record straight after the answer arrives and pass a
    // start taken before the call. Work placed in between would be counted as part of the call.
    void record(const std::string& kind, const Answer& a, std::int64_t start, std::vector<Effect> effects = {}) {
        journal.write(Entry{o.client, kind, a.outcome, start, nowUs(), std::move(effects), a.message});
    }

    // A read; its failure is journalled under `kind` and gives no dataset.
    Dataset load(const std::string& kind, platform::FieldDefs defs, const std::function<host::ServerResult()>& f) {
        const std::int64_t start = nowUs();
        Answer a = call(f);
        Dataset ds;
        if (a.ok()) {
            ds = std::make_unique<ClientDataSet>();
            ds->setFieldDefs(std::move(defs));
            // A packet that does not read turns a confirmed answer into a refused one before it is
            // journalled. The dataset is dropped as well, so callers need to test just for null.
            try {
                ds->SetData(a.payload);
            } catch (const platform::Error& e) {
                a = {Outcome::Refused, {}, std::string("pacote ilegível: ") + e.what()};
                ds.reset();
            }
        }
        record(kind, a, start);
        return ds;
    }

    platform::Date soakDueFrom() const { return {today.days + kDueFrom}; }
    // The window includes both ends: it runs from day 200 to day 229 after today, 200 + 30 - 1.
    platform::Date soakDueTo() const { return {today.days + kDueFrom + kDueDays - 1}; }

    // The list as the filter dialog asks for it: a note criterion, picked branches or all,
    // picked clients or all, and a due-date range (the soak window, or wider).
    Dataset loadList(bool soakOnly, const std::string& noteFlag = "", const std::string& branch = "") {
        const auto& c = demo::catalog();
        // "T" goes with an empty pick list and stands for no restriction. Wherever codes are
        // picked the flag is cleared, so the two are not sent together.
        std::string branches, clients, allBranches = "T", allClients = "T";
        if (!branch.empty()) {
            branches = rdm::encodePickList({branch});
            allBranches.clear();
        } else if (!soakOnly && chance(0.4)) {
            // The draws are independent, so the same code can appear twice in the list.
            branches = rdm::encodePickList({pick(c.branches).code, pick(c.branches).code});
            allBranches.clear();
        }
        if (!soakOnly && chance(0.2)) {
            clients = rdm::encodePickList({pick(c.clients).code, pick(c.clients).code, pick(c.clients).code});
            allClients.clear();
        }
        // The soakOnly test comes first, so a soak list makes no random draw here and gets the
        // narrow window. Other lists start there half of the time and otherwise 400 days back.
        const platform::Date from = soakOnly || chance(0.5) ? soakDueFrom() : platform::Date{today.days - 400};
        const platform::Date to = soakDueTo();
        // A flag passed in wins. Without one a soak list sends an empty flag, while other lists
        // send "S" or "N" about 15 percent of the time each and an empty flag in the remaining 70.
        const std::string flag = noteFlag.empty() && !soakOnly && chance(0.3) ? (chance(0.5) ? "S" : "N") : noteFlag;
        return load(soakOnly ? "list_soak" : "list", invoice::headerFields(), [&] {
            return conn.AppServer().GetInvoice(flag, clients, allClients, branches, allBranches, from, to);
        });
    }

    Dataset loadItems(const std::string& branch, const std::string& number) {
        return load("items_load", invoice::itemFields(), [&] { return conn.AppServer().GetItens(branch, number); });
    }
    Dataset loadMessages(const std::string& branch, const std::string& number) {
        return load("messages_load", invoice::messageFields(),
                    [&] { return conn.AppServer().GetDadosAdi(branch, number); });
    }

    // Moves to a random soak invoice of the list without a note; false when there is none.
    bool toSoakInvoice(ClientDataSet& ds) {
        std::vector<int> rows;
        for (ds.First(); !ds.Eof(); ds.Next())
            if (!tagInText(ds.FieldByName("DSLOCAEMBARQ").AsString()).empty() &&
                platform::trimmed(ds.FieldByName("NRLANCTONF").AsString()).empty())
                rows.push_back(ds.RecNo());
        if (rows.empty()) return false;
        ds.setRecNo(pick(rows));
        return true;
    }

    // Sends a dataset's change log; merged when stored, discarded otherwise.
    Answer send(ClientDataSet& ds, const std::function<host::ServerResult(const std::string&)>& method,
                const std::string& kind, std::vector<Effect> effects) {
        const std::int64_t start = nowUs();
        const std::string delta = ds.Delta();
        Answer a = call([&] { return method(delta); });
        if (a.ok()) ds.MergeChangeLog();
        else ds.CancelUpdates();
        record(kind, a, start, std::move(effects));
        return a;
    }

    host::InvoiceServer& server_() { return conn.AppServer(); }

    // ---- the operations ----------------------------------------------------------------

    void create() {
        const auto& c = demo::catalog();
        const demo::Branch& branch =
            chance(0.05) ? c.branches.back() : c.branches[static_cast<std::size_t>(between(0, 2))];
        if (!list && !(list = loadList(true))) return;
        Dataset max = load("max_load", invoice::maxFields(), [&] { return server_().GetMax(branch.code); });
        if (!max) return;
        const std::string highest(platform::trimmed(max->FieldByName("MAX").AsString()));
        const auto number = rdm::codeForm(std::to_string(highest.empty() ? 1 : std::stoll(highest) + 1), 10);
        if (!number) return;
        const double tax = between(0, 40) / 2.0;
        const std::string tag = nextTextTag();
        ClientDataSet& h = *list;
        h.Append();
        h.FieldByName("CDFILIAL").SetAsString(branch.code);
        h.FieldByName("NMFILIAL").SetAsString(branch.name);
        h.FieldByName("CDEMPRESA").SetAsString(branch.company);
        h.FieldByName("CDCLIENTE").SetAsString(pick(noteRecipients()).code);
        h.FieldByName("CDINDICE").SetAsString(c.indexes[0].code);
        h.FieldByName("CDTPINDICE").SetAsString(c.indexes[0].typeCode);
        h.FieldByName("IDPERVALOR").SetAsString(c.indexes[0].percentFlag());
        h.FieldByName("SGINDICE").SetAsString(c.indexes[0].abbreviation);
        h.FieldByName("CDTPBAIXAREC").SetAsString(pick(c.settlements).code);
        h.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Santos - SP " + tag);
        h.FieldByName("IDGERNFINVOI").SetAsString("N");
        h.FieldByName("DTINVOICE").SetAsDate(today);
        h.FieldByName("DTVENINVOICE").SetAsDate({soakDueFrom().days + between(0, kDueDays - 1)});
        h.FieldByName("DTRECINVOICE").SetAsDate(today);
        h.FieldByName("VRPEACRINVOI").SetAsFloat(tax);
        h.FieldByName("NRINVOICE").SetAsString(*number);
        h.Post();
        const std::string key = branch.code + "/" + *number;
        if (!send(h, [&](const std::string& d) { return server_().SetInvoice(d); }, "create",
                  {{EffectKind::Insert, "INVOICE", key, "", tag}})
                 .ok())
            return;
        // The screen's Confirm goes on with the items and NF messages of the new invoice.
        Dataset items = loadItems(branch.code, *number);
        if (!items) return;
        const int count = between(1, 4);
        std::vector<Effect> effects;
        for (int i = 1; i <= count; ++i) effects.push_back(appendItem(*items, branch.code, *number, tax));
        Answer a = send(
            *items, [&](const std::string& d) { return server_().SetItens(d); }, "item_add", effects);
        if (a.outcome == Outcome::Refused && items->RecordCount() == 0) {
            // Nothing was stored: the user's second Confirm sends the items again.
            effects.clear();
            for (int i = 1; i <= count; ++i) effects.push_back(appendItem(*items, branch.code, *number, tax));
            send(
                *items, [&](const std::string& d) { return server_().SetItens(d); }, "item_add", effects);
        }
        if (chance(0.6)) addMessage(branch.code, *number);
    }

    Effect appendItem(ClientDataSet& items, const std::string& branch, const std::string& number, double tax) {
        const auto& product = pick(demo::catalog().products);
        long highest = 0;
        const int seqField = items.FieldByName("NRSEQITINVOI").index();
        for (int r = 0; r < items.rowCountShown(); ++r) {
            const platform::Value v = items.valueAt(r, seqField);
            if (const auto* t = std::get_if<std::string>(&v))
                highest = std::max(highest, std::strtol(t->c_str(), nullptr, 10));
        }
        const long long tag = nextItemTag();
        const double unit = static_cast<double>(tag) + 0.5;
        const std::string seq = std::to_string(std::max<long>(highest, items.RecordCount()) + 1);
        items.Append();
        items.FieldByName("CDFILIAL").SetAsString(branch);
        items.FieldByName("NRINVOICE").SetAsString(number);
        items.FieldByName("NRSEQITINVOI").SetAsString(seq);
        items.FieldByName("CDPRODUTO").SetAsString(product.code);
        items.FieldByName("CDARVPROD").SetAsString(product.treeCode);
        items.FieldByName("NMPRODUTO").SetAsString(product.name);
        items.FieldByName("VRUNITEINVOI").SetAsFloat(unit);
        items.FieldByName("VRITEM").SetAsFloat(invoice::valueWithTax(unit, tax));
        items.Post();
        return {EffectKind::Insert, "ITEMINVOICE", branch + "/" + number + "/" + seq, "", std::to_string(tag)};
    }

    // The header list to change: the one loaded earlier (stale) or a new one (fresh).
    // A stale change works on a list loaded some operations ago, as a screen left open does.
    ClientDataSet* headerList(bool stale) {
        // Without a kept copy yet, a stale request falls through to a fresh load. The pointer
        // returned belongs to kept or list and is good until that one is replaced.
        if (stale && kept) return kept.get();
        list = loadList(true);
        // The first successful load fills the copy, and later loads replace it one time in ten. It
        // is rebuilt from the packet, so edits to list do not reach it.
        if (list && (!kept || chance(0.1))) {
            kept = std::make_unique<ClientDataSet>();
            kept->setFieldDefs(invoice::headerFields());
            kept->SetData(list->Data());
        }
        return list.get();
    }

    void changeHeader(bool stale) {
        ClientDataSet* h = headerList(stale);
        if (!h || !toSoakInvoice(*h)) return;
        const std::string key = keyOf(*h, {"CDFILIAL", "NRINVOICE"});
        const std::string before = tagInText(h->FieldByName("DSLOCAEMBARQ").AsString());
        const std::string after = nextTextTag();
        h->Edit();
        h->FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Paranaguá - PR " + after);
        h->FieldByName("VRPEACRINVOI").SetAsFloat(between(0, 40) / 2.0);
        h->FieldByName("DTRECINVOICE").SetAsDate({today.days + between(0, 5)});  // never before the issue
        h->Post();
        send(*h, [&](const std::string& d) { return server_().SetInvoice(d); },
             stale ? "header_change_stale" : "header_change", {{EffectKind::Modify, "INVOICE", key, before, after}});
    }

    void deleteInvoice(bool stale) {
        ClientDataSet* h = headerList(stale);
        if (!h || !toSoakInvoice(*h)) return;
        // Both values must be read before Delete, after which this row is no longer the current
        // one.
        const std::string key = keyOf(*h, {"CDFILIAL", "NRINVOICE"});
        const std::string before = tagInText(h->FieldByName("DSLOCAEMBARQ").AsString());
        h->Delete();
        send(*h, [&](const std::string& d) { return server_().SetInvoice(d); }, "delete",
             {{EffectKind::DeleteInvoice, "INVOICE", key, before, ""}});
    }

    // Items of a soak invoice of the list: loaded afresh, or those kept from before.
    ClientDataSet* itemsOf(bool stale, std::string& branch, std::string& number, double& tax) {
        ClientDataSet* h = headerList(stale);
        if (!h || !toSoakInvoice(*h)) return nullptr;
        branch = h->FieldByName("CDFILIAL").AsString();
        number = h->FieldByName("NRINVOICE").AsString();
        tax = h->FieldByName("VRPEACRINVOI").AsFloat();
        const std::string key = branch + "/" + number;
        // Old rows are reused just when they belong to the invoice picked this time. Otherwise
        // even a stale request loads, because items of another invoice would be changed under the
        // wrong key and tax.
        if (!stale || !items || items->invoice != key) {
            Dataset rows = loadItems(branch, number);
            if (!rows) return nullptr;
            items = Loaded{key, std::move(rows)};
        }
        return items->rows.get();
    }

    void changeItems(bool stale) {
        std::string branch, number;
        double tax = 0;
        ClientDataSet* it = itemsOf(stale, branch, number, tax);
        if (!it) return;
        std::vector<Effect> effects;
        std::string kind;
        const int choice = between(0, 2);
        if (choice == 0 || it->RecordCount() == 0) {
            kind = "item_add";
            effects.push_back(appendItem(*it, branch, number, tax));
        } else {
            it->setRecNo(between(1, it->RecordCount()));
            const std::string key = keyOf(*it, {"CDFILIAL", "NRINVOICE", "NRSEQITINVOI"});
            const std::string before = std::to_string(itemTagOf(it->FieldByName("VRUNITEINVOI").AsFloat()));
            if (choice == 1) {
                kind = "item_change";
                const long long tag = nextItemTag();
                it->Edit();
                it->FieldByName("VRUNITEINVOI").SetAsFloat(static_cast<double>(tag) + 0.5);
                it->FieldByName("VRITEM").SetAsFloat(invoice::valueWithTax(static_cast<double>(tag) + 0.5, tax));
                it->Post();
                effects.push_back({EffectKind::Modify, "ITEMINVOICE", key, before, std::to_string(tag)});
            } else {
                if (it->RecordCount() < 2) return;  // an invoice keeps at least one item
                kind = "item_delete";
                it->Delete();
                effects.push_back({EffectKind::Delete, "ITEMINVOICE", key, before, ""});
            }
        }
        if (!send(
                 *it, [&](const std::string& d) { return server_().SetItens(d); }, stale ? kind + "_stale" : kind, effects)
                 .ok())
            items.reset();
    }

    void addMessage(const std::string& branch, const std::string& number) {
        Dataset m = loadMessages(branch, number);
        if (!m) return;
        // Starting from the row count puts the new sequence above both the count and the highest
        // number found: two messages numbered 1 and 5 lead to 6.
        long highest = m->RecordCount();
        for (m->First(); !m->Eof(); m->Next())
            highest = std::max(highest, std::strtol(m->FieldByName("NRDADOADIINV").AsString().c_str(), nullptr, 10));
        const auto& message = pick(demo::catalog().messages);
        const std::string tag = nextTextTag();
        const std::string seq = std::to_string(highest + 1);
        m->Append();
        m->FieldByName("CDMENSAGEM").SetAsString(message.code);
        m->FieldByName("DSDADOADIINV").SetAsString("Embarque parcial " + tag);
        m->FieldByName("NRINVOICE").SetAsString(number);
        m->FieldByName("NRDADOADIINV").SetAsString(seq);
        m->FieldByName("CDFILIAL").SetAsString(branch);
        m->Post();
        send(*m, [&](const std::string& d) { return server_().SetDadosAdi(d); }, "message_add",
             {{EffectKind::Insert, "DADOSADICINV", branch + "/" + number + "/" + seq, "", tag}});
    }

    void addMessageToListed() {
        ClientDataSet* h = headerList(false);
        if (!h || !toSoakInvoice(*h)) return;
        addMessage(h->FieldByName("CDFILIAL").AsString(), h->FieldByName("NRINVOICE").AsString());
    }

    // Every client that generates at about the same moment picks the same invoice: the
    // oldest of the branch without a note.
    void generateNote() {
        const std::string branch = chance(0.05) ? demo::kBranchWithoutSeries : kNoteBranches[between(0, 2)];
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Waits for the next quarter second of the wall clock, which separate processes share,
        // unlike a random delay. At 130 ms past a boundary it sleeps 120 ms; exactly on one it
        // sleeps the full 250.
        std::this_thread::sleep_for(std::chrono::milliseconds(250) - now % std::chrono::milliseconds(250));
        // Held in a local dataset, so the lists that the header and item changes work on stay as
        // they were.
        Dataset h = loadList(true, "N", branch);
        if (!h) return;
        int row = 0;
        std::string lowest;
        for (h->First(); !h->Eof(); h->Next()) {
            const std::string n = h->FieldByName("NRINVOICE").AsString();
            // The numbers are compared as text, which matches numeric order as long as they have
            // the same width; create passes its numbers through codeForm with 10 for that field.
            if (!tagInText(h->FieldByName("DSLOCAEMBARQ").AsString()).empty() && (lowest.empty() || n < lowest))
                lowest = n, row = h->RecNo();
        }
        // Record numbers start at 1, so zero means that no row matched.
        if (row == 0) return;
        h->setRecNo(row);
        const std::string number = h->FieldByName("NRINVOICE").AsString();
        Dataset it = loadItems(branch, number);
        // Messages are loaded only if the items came, so the single null test below covers both
        // reads.
        Dataset msg = it ? loadMessages(branch, number) : nullptr;
        if (!msg) return;
        const std::string due = platform::formatDate(h->FieldByName("DTVENINVOICE").AsDate());
        Dataset index = load("index_load", invoice::movIndiceFields(), [&] {
            return server_().GetMovIndice(h->FieldByName("CDINDICE").AsString(), h->FieldByName("CDTPINDICE").AsString(),
                                          h->FieldByName("IDPERVALOR").AsString(), due);
        });
        if (!index || index->RecordCount() == 0) return;
        double value = index->FieldByName("VRINDICE").AsFloat();
        const std::int64_t start = nowUs();
        std::string note;
        // GeraNF returns the note number itself rather than a ServerResult. The lambda keeps the
        // number aside and reports success, so that call can sort exceptions here as it does
        // elsewhere.
        Answer a = call([&] {
            note = server_().GeraNF(h->Data(), it->Data(), msg->Data(), "0001", today, value);
            return host::ServerResult{true, {}, {}};
        });
        // The number is journalled just for a confirmed call. After a lost answer the effect names
        // the invoice with an empty value, as the client cannot know which note was made.
        record("note", a, start, {{EffectKind::Note, "INVOICE", branch + "/" + number, "", a.ok() ? note : ""}});
        if (!a.ok()) return;
        // The screen records the number on the header and sends that change.
        h->Edit();
        h->FieldByName("NRLANCTONF").SetAsString(rdm::codeForm(note, 10).value_or(note));
        h->FieldByName("IDGERNFINVOI").SetAsString("S");
        h->Post();
        // Carries no effects, since the header's tag is unchanged and the note itself was
        // journalled above.
        send(*h, [&](const std::string& d) { return server_().SetInvoice(d); }, "note_record", {});
    }

    // A soak invoice of the list whose note the authority authorized: its branch, number and
    // note number; nothing when there is none.
    struct AuthorizedNote {
        std::string branch, invoice, note;
    };
    std::optional<AuthorizedNote> authorizedNote() {
        Dataset h = loadList(true, "S");
        if (!h) return std::nullopt;
        std::vector<int> rows;
        for (h->First(); !h->Eof(); h->Next())
            if (!tagInText(h->FieldByName("DSLOCAEMBARQ").AsString()).empty() &&
                !platform::trimmed(h->FieldByName("NRLANCTONF").AsString()).empty())
                rows.push_back(h->RecNo());
        if (rows.empty()) return std::nullopt;
        h->setRecNo(pick(rows));
        AuthorizedNote n{h->FieldByName("CDFILIAL").AsString(), h->FieldByName("NRINVOICE").AsString(), {}};
        Dataset state = load("note_state_load", invoice::noteStateFields(),
                             [&] { return server_().GetEstadoNF(n.branch, n.invoice); });
        if (!state || state->RecordCount() != 1 || state->FieldByName("IDSITUACAONFE").AsString() != "Autorizada")
            return std::nullopt;
        n.note = state->FieldByName("NRNOTAFISCAL").AsString();
        return n;
    }

    // An event or voiding the server sent without learning whether the authority took it
    // is refused in the server's words for that; it may well be registered.
    static void unknownAtAuthority(Answer& a) {
        if (a.outcome == Outcome::Refused && a.message.rfind("Não se sabe se o autorizador recebeu", 0) == 0)
            a.outcome = Outcome::Unknown;
    }

    // A cancellation whose outcome is unknown is asked again: the server settles it first
    // (the same event sent again), so it is not left unknown while a server answers.
    void cancelNote() {
        const std::optional<AuthorizedNote> n = authorizedNote();
        if (!n) return;
        const std::string justification = "Pedido desfeito pelo importador " + nextTextTag();
        Answer a;
        for (int attempt = 1; attempt <= 5 && (attempt == 1 || a.outcome == Outcome::Unknown); ++attempt) {
            if (!connected()) continue;
            const std::int64_t start = nowUs();
            a = call([&] { return server_().CancelarNF(n->branch, n->invoice, justification); });
            unknownAtAuthority(a);
            record("note_cancel", a, start, {{EffectKind::Cancel, "INVOICE", n->branch + "/" + n->invoice, n->note, ""}});
        }
    }

    void correctNote() {
        const std::optional<AuthorizedNote> n = authorizedNote();
        if (!n) return;
        const std::string text = "O local de embarque correto é o Porto de Paranaguá " + nextTextTag();
        const std::int64_t start = nowUs();
        Answer a = call([&] { return server_().CartaCorrecaoNF(n->branch, n->invoice, text); });
        unknownAtAuthority(a);
        record("note_letter", a, start);
    }

    // Two numbers right after the highest note listed for a branch. Numbers taken meanwhile
    // by a note (or held by a cancelled one) are refused, and the range moves on; a voiding
    // whose answer was lost is asked again as it was, which settles it.
    void voidNumbers() {
        voided = true;
        const demo::Branch& branch = demo::catalog().branches[static_cast<std::size_t>(between(0, 2))];
        Dataset h = loadList(true, "S", branch.code);
        if (!h) return;
        long long highest = 0;
        for (h->First(); !h->Eof(); h->Next())
            highest = std::max(highest, std::atoll(h->FieldByName("NRLANCTONF").AsString().c_str()));
        const int series = std::stoi(branch.series);
        const std::string justification = "Números saltados por falha do sistema " + nextTextTag();
        long long first = highest + 1;
        Answer a;
        for (int attempt = 1; attempt <= 20; ++attempt) {
            if (!connected()) continue;
            const std::int64_t start = nowUs();
            a = call([&] { return server_().InutilizarNumerosNF(branch.code, series, first, first + 1, justification); });
            unknownAtAuthority(a);
            record("void_numbers", a, start);
            if (a.ok()) return;
            if (a.outcome == Outcome::Refused) ++first;
        }
    }

    // The contingency switched on (SVC, a justification of its own, started a minute ago) or
    // off while the others make and send notes: each note must carry the switch in force when
    // it was made.
    void switchContingency() {
        switchAt = Clock::now() + std::chrono::seconds(std::max(o.seconds / 6, 2));
        const bool on = !contingencyOn;
        const std::string justification = on ? "Autorizador da UF fora do ar no ensaio " + nextTextTag() : "";
        const std::time_t started = std::time(nullptr) - 60 - 3 * 3600;  // Brasília, UTC-3
        std::tm t{};
        gmtime_r(&started, &t);
        char start[32];
        std::strftime(start, sizeof start, "%Y-%m-%dT%H:%M:%S-03:00", &t);
        const std::int64_t begun = nowUs();
        const Answer a =
            call([&] { return server_().ContingenciaNF(on ? "SVC" : "nao", justification, on ? start : ""); });
        record("contingency", a, begun, {{EffectKind::Contingency, "CONTINGENCIANF", "", "", justification}});
        if (a.ok()) contingencyOn = on;
    }

    void step() {
        if (o.client == 0 && !voided && Clock::now() >= voidAt) return voidNumbers();
        if (o.client == 1 && Clock::now() >= switchAt) return switchContingency();
        const int r = between(0, 99);
        if (r < 22) return create();
        if (r < 32) return changeHeader(false);
        if (r < 40) return changeHeader(true);
        if (r < 54) return changeItems(false);
        if (r < 60) return changeItems(true);
        if (r < 66) return addMessageToListed();
        if (r < 72) return deleteInvoice(chance(0.5));
        if (r < 82) return generateNote();
        if (r < 84 && !o.user.empty()) return checkSession();
        if (r < 85 && chance(0.4)) return cancelNote();
        if (r < 87) return correctNote();
        list = loadList(false);
    }
};

Session::Session(SessionOptions options, Journal& journal) : s_(std::make_unique<State>(std::move(options), journal)) {}

// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
Session::~Session() = default;

void Session::run() {
    const auto end = Clock::now() + std::chrono::seconds(s_->o.seconds);
    s_->voidAt = Clock::now() + std::chrono::seconds(s_->o.seconds) / 3;
    s_->switchAt = Clock::now() + std::chrono::seconds(s_->o.seconds) / 8;
    if (!s_->o.user.empty()) s_->logIn();
    while (Clock::now() < end) {
        if (!s_->connected()) continue;
        try {
            s_->step();
        } catch (const platform::Error& e) {
            // A dataset refusing what the client typed is the client's own fault: journalled.
            s_->record("client_error", Answer{Outcome::Refused, {}, e.what()}, nowUs());
        }
    }
    if (!s_->o.user.empty()) s_->logOut();
    s_->conn.Close();
    if (s_->sessionRefusals > 0)
        throw platform::Error(std::to_string(s_->sessionRefusals) +
                              " chamadas recusadas por falta de sessão; a última: " + s_->lastSessionRefusal);
}

}  // namespace soak
