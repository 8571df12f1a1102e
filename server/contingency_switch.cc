/*
 * Keeps the state of the NF-e contingency as one row of CONTINGENCIANF, and reads and switches it.
 * An operator's command through contingenciaNF and the server settings at a start both end in
 * storeSwitch, which writes the row in a transaction and logs the result. They differ in one
 * column: a start records the settings it applied, while a command leaves that record as it was.
 * applyContingencySettings compares the settings with that record, not with the switch in force.
 */
#include "server/contingency_switch.h"

#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "server/logger.h"
#include "server/note_life.h"
#include "server/service_error.h"

#include <cctype>
#include <ctime>
#include <optional>

namespace server {
namespace {

struct StoredSwitch {
    nfe::Contingency contingency;
    std::string switchedAt, by;
    std::string settings;  // the settings' contingency a start applied last
};

// Empty when the row was never written, which the callers treat as contingency off with no
// settings applied yet.
std::optional<StoredSwitch> readSwitch(Database& db) {
    auto st = db.prepare(
        "SELECT IDLIGADA, DSJUSTIFICATIVA, DTINICIO, DTALTERACAO, NMUSUARIO, DSCONFIGURACAO FROM CONTINGENCIANF"
        " WHERE IDCONTINGENCIANF = 1");
    if (!st->step()) return std::nullopt;
    StoredSwitch s;
    s.contingency.on = st->columnText(0) == "S";
    s.contingency.reason = st->columnText(1);
    s.contingency.start = st->columnText(2);
    s.switchedAt = st->columnText(3);
    s.by = st->columnText(4);
    s.settings = st->columnText(5);
    while (st->step()) {
    }
    return s;
}

// The settings' contingency as one text, to tell whether it changed between starts.
std::string settingsText(const nfe::Contingency& c) { return c.on ? "SVC|" + c.start + "|" + c.reason : "nao"; }

// The row is looked up inside the transaction to choose between UPDATE and INSERT. Both texts take
// their six parameters in the same order, with the id as a literal at the end, so one set of
// bindings serves either; a column added to one must take the same place in the other.
void storeSwitch(Database& db, const nfe::Contingency& c, const std::string& by, const std::string* settings) {
    Transaction tx(db);
    const std::optional<StoredSwitch> before = readSwitch(db);
    auto st =
        db.prepare(before ? "UPDATE CONTINGENCIANF SET IDLIGADA = ?, DSJUSTIFICATIVA = ?, DTINICIO = ?, DTALTERACAO = ?,"
                            " NMUSUARIO = ?, DSCONFIGURACAO = ? WHERE IDCONTINGENCIANF = 1"
                          : "INSERT INTO CONTINGENCIANF (IDLIGADA, DSJUSTIFICATIVA, DTINICIO, DTALTERACAO, NMUSUARIO,"
                            " DSCONFIGURACAO, IDCONTINGENCIANF) VALUES (?, ?, ?, ?, ?, ?, 1)");
    st->bindText(1, c.on ? "S" : "N");
    // Switching off clears the reason and the start: both are empty here and are bound as null.
    const std::string texts[] = {c.on ? c.reason : std::string(), c.on ? c.start : std::string()};
    for (int i = 0; i < 2; ++i) {
        if (texts[i].empty()) st->bindNull(2 + i);
        else st->bindText(2 + i, texts[i]);
    }
    st->bindText(4, utcNowText());
    st->bindText(5, by);
    // A null `settings` means a command, which keeps the text already stored. With no row yet it
    // stores "nao", so a later start with the settings off sees no change and leaves the command's
    // switch on, while one with "SVC|..." differs and is applied.
    const std::string kept = settings ? *settings : before ? before->settings : settingsText({});
    st->bindText(6, kept);
    st->step();
    tx.commit();
    logLine(LogLevel::Warning, c.on ? "NF-e em contingência SVC desde " + c.start +
                                          ": as notas feitas agora vão ao autorizador virtual (" + c.reason +
                                          "); ligada por " + by
                                    : "NF-e fora de contingência: as notas feitas agora vão ao autorizador da UF; "
                                      "desligada por " +
                                          by);
}

std::string switchPacket(Database& db, CallStats& stats) {
    static const platform::FieldDefs fields = invoice::contingencyFields();
    platform::PacketBuilder b(fields);
    b.addRow();
    const std::optional<StoredSwitch> s = readSwitch(db);
    b.setText(0, s && s->contingency.on ? "SVC" : "nao");
    if (s) {
        // Fields 1 to 4 follow this order. An empty text is not set, and without a stored row the
        // answer carries just "nao".
        const std::string* texts[] = {&s->contingency.reason, &s->contingency.start, &s->switchedAt, &s->by};
        for (std::size_t i = 0; i < 4; ++i)
            if (!texts[i]->empty()) b.setText(1 + i, *texts[i]);
    }
    stats.rowsOut = 1;
    return std::move(b).encode();
}

}  // namespace

nfe::Contingency readContingency(Database& db) {
    const std::optional<StoredSwitch> s = readSwitch(db);
    return s ? s->contingency : nfe::Contingency{};
}

void switchContingency(Database& db, const nfe::Contingency& c, const std::string& by) {
    if (c.on) {
        // Counts characters, not bytes: "ção" counts as 3 though it takes 5 bytes in UTF-8.
        const std::size_t n = platform::utf8CharacterCount(c.reason);
        if (n < 15 || n > 256)
            throw ServiceError("A justificativa da contingência deve ter de 15 a 256 caracteres; tem " +
                               std::to_string(n) + ". A contingência não foi ligada.");
    }
    // The problem text becomes the start of a longer sentence: its final period goes, because the
    // suffix brings one, and its first letter is raised.
    if (std::string problem = nfe::contingencyProblem(c, std::time(nullptr), false); !problem.empty()) {
        if (problem.back() == '.') problem.pop_back();
        problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
        throw ServiceError(problem + ". A contingência não foi ligada.");
    }
    storeSwitch(db, c, by, nullptr);
}

bool applyContingencySettings(Database& db, const nfe::Contingency& settings) {
    const std::optional<StoredSwitch> s = readSwitch(db);
    const std::string now = settingsText(settings);
    if ((s ? s->settings : settingsText({})) == now) {
        if (s && s->contingency.on)  // still on from before: said at every start
            logLine(LogLevel::Warning, "NF-e em contingência SVC desde " + s->contingency.start +
                                           ": as notas feitas agora vão ao autorizador virtual (" +
                                           s->contingency.reason + "); ligada por " + s->by + " em " + s->switchedAt);
        return false;
    }
    storeSwitch(db, settings, "configuração do servidor", &now);
    return true;
}

std::string contingenciaNF(Database& db, std::string_view mode, std::string_view justification, std::string_view start,
                           const Caller& caller, CallStats& stats) {
    if (mode != "SVC" && mode != "nao")
        throw ServiceError("A contingência é SVC, para ligá-la, ou nao, para desligá-la; nada mudou.");
    nfe::Contingency c;
    c.on = mode == "SVC";
    if (c.on) {
        c.reason = std::string(platform::trimmed(justification));
        c.start = std::string(platform::trimmed(start));
    }
    // A caller without a user name is recorded by its host.
    switchContingency(db, c, caller.user.empty() ? caller.host : caller.user);
    // Read back from the table after the commit, so the answer also has the stored time and
    // author.
    return switchPacket(db, stats);
}

}  // namespace server
