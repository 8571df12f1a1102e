// A scripted stand-in server answering the screen's opening and header post for one
// invoice: its list row, its items and NF messages, and its number as the branch's highest.
#pragma once

#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "tests/net/fake_invoice_server.h"

#include <string>

namespace cottest {

inline void scriptOneInvoice(nettest::FakeInvoiceService& fake, const platform::Packet& listRow,
                             const platform::Packet& items, const platform::Packet& messages, const std::string& number) {
    using Script = nettest::FakeInvoiceService::Script;
    fake.payload.clear();
    fake.script("GetInvoice", Script{listRow.encode(), {}, {}});
    fake.script("GetItens", Script{items.encode(), {}, {}});
    fake.script("GetDadosAdi", Script{messages.encode(), {}, {}});
    platform::PacketBuilder max(invoice::maxFields());
    max.addRow();
    max.setText(0, number);
    fake.script("GetMax", Script{std::move(max).encode(), {}, {}});
}

}  // namespace cottest
