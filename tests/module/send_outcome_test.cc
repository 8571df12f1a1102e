// Judging a sent change log from the rows stored afterwards.
#include "invoice/send_outcome.h"

#include <gtest/gtest.h>

namespace {

using cot::SendOutcome;
using platform::ChangeKind;
using platform::FieldType;
using platform::Value;

platform::FieldDef text(const char* name, int size) {
    platform::FieldDef f;
    f.name = name;
    f.type = FieldType::Text;
    f.size = size;
    return f;
}

// Column order matters here: row() lists its values in this order, and stored() writes by position
// 0 to 3.
platform::FieldDefs fields() {
    return {text("CDFILIAL", 4), text("NRINVOICE", 10), text("DSLOCAEMBARQ", 100), text("NMFANTCLIE", 50)};
}

// Branch and client name are constant, so two rows built here can differ only in invoice number
// and place of shipment.
std::vector<Value> row(const char* number, const char* place) {
    return {std::string("0001"), std::string(number), std::string(place), std::string("Acme")};
}

// Stored rows: invoice number -> place of shipment (padded as a fixed-width column may be).
platform::Packet stored(const std::vector<std::pair<const char*, const char*>>& rows, bool withKey = true) {
    platform::FieldDefs defs = fields();
    // Dropping index 1 removes NRINVOICE, half of the key, and moves the place to column 1 and the
    // name to column 2; the index choices below follow that shift.
    if (!withKey) defs.erase(defs.begin() + 1);
    platform::PacketBuilder b(defs);
    for (const auto& [number, place] : rows) {
        b.addRow();
        b.setText(0, "0001");
        if (withKey) b.setText(1, number);
        // The three trailing blanks make the cases depend on padding being ignored: a sent
        // "Santos" has to match a stored "Santos   " for "insert stored" to come out as Applied.
        b.setText(withKey ? 2 : 1, std::string(place) + "   ");
        b.setText(withKey ? 3 : 2, "Outro nome");  // not changed by the log: never compared
    }
    return std::move(b).build();
}

platform::Delta delta(std::vector<platform::DeltaRow> rows) {
    platform::Delta d;
    d.fields = fields();
    d.rows = std::move(rows);
    return d;
}

// Both columns identify a row, but the branch is 0001 throughout, so in these cases the invoice
// number alone tells rows apart.
const std::vector<std::string> kKey{"CDFILIAL", "NRINVOICE"};

// A log gets a definite verdict only when its rows agree. In "rows disagree" invoice 9 is found,
// which speaks for Applied, while invoice 1 still has Santos, which speaks for NotApplied, so the
// whole is Undetermined. An empty log gives no evidence either way.
TEST(SendOutcome, EachKindOfChangeIsJudgedFromWhatIsStored) {
    // An insert carries only new values and a delete only old ones. The inserted client name is
    // Acme while the stored one is "Outro nome", yet Applied is expected, so a differing name must
    // not count against an insert.
    const platform::DeltaRow insert{ChangeKind::Insert, {}, row("0000000009", "Santos")};
    // Only the place differs between the two images, so it alone decides: Itajaí stored means
    // applied, Santos means not applied, and a third value such as Paranaguá proves neither.
    const platform::DeltaRow modify{ChangeKind::Modify, row("0000000001", "Santos"), row("0000000001", "Itajaí")};
    const platform::DeltaRow remove{ChangeKind::Delete, row("0000000002", "Rio"), {}};
    const struct {
        const char* what;
        platform::Delta sent;
        platform::Packet now;
        SendOutcome expected;
    } cases[] = {
        {"insert stored", delta({insert}), stored({{"0000000009", "Santos"}}), SendOutcome::Applied},
        {"insert absent", delta({insert}), stored({{"0000000001", "Santos"}}), SendOutcome::NotApplied},
        {"modify stored", delta({modify}), stored({{"0000000001", "Itajaí"}}), SendOutcome::Applied},
        {"modify not stored", delta({modify}), stored({{"0000000001", "Santos"}}), SendOutcome::NotApplied},
        {"modified by someone else", delta({modify}), stored({{"0000000001", "Paranaguá"}}), SendOutcome::Undetermined},
        {"modified row deleted meanwhile", delta({modify}), stored({}), SendOutcome::Undetermined},
        {"delete stored", delta({remove}), stored({{"0000000001", "Santos"}}), SendOutcome::Applied},
        {"delete not stored", delta({remove}), stored({{"0000000002", "Rio"}}), SendOutcome::NotApplied},
        {"all rows applied", delta({insert, modify, remove}),
         stored({{"0000000009", "Santos"}, {"0000000001", "Itajaí"}}), SendOutcome::Applied},
        {"none applied", delta({insert, modify, remove}), stored({{"0000000001", "Santos"}, {"0000000002", "Rio"}}),
         SendOutcome::NotApplied},
        {"rows disagree", delta({insert, modify}), stored({{"0000000009", "Santos"}, {"0000000001", "Santos"}}),
         SendOutcome::Undetermined},
        {"stored rows without the key", delta({insert}), stored({{"0000000009", "Santos"}}, false),
         SendOutcome::Undetermined},
        {"empty log", delta({}), stored({}), SendOutcome::Undetermined},
    };
    for (const auto& c : cases) EXPECT_EQ(cot::sendOutcome(c.sent, c.now, kKey), c.expected) << c.what;
}

// A modification of fields the stored rows do not show cannot be judged.
TEST(SendOutcome, AModificationOfFieldsNotStoredIsUndetermined) {
    // Both images start equal and only index 3, the client name, is changed, so the place of
    // shipment says nothing about whether the change arrived.
    std::vector<Value> before = row("0000000001", "Santos"), after = before;
    after[3] = std::string("Novo nome");
    platform::FieldDefs shown = fields();
    // Removes NMFANTCLIE, the last field and the only one modified. The key still finds the row,
    // which separates this case from the one where the key column is absent.
    shown.pop_back();
    platform::PacketBuilder b(shown);
    b.addRow();
    b.setText(0, "0001");
    b.setText(1, "0000000001");
    b.setText(2, "Santos");
    EXPECT_EQ(cot::sendOutcome(delta({{ChangeKind::Modify, before, after}}), std::move(b).build(), kKey),
              SendOutcome::Undetermined);
}

}  // namespace
