// The history of an invoice as the user reads it: the server's audit rows (one per changed
// column) turned into Portuguese lines of a read-only table - when (local time), who
// (user@host), what (operation, record, field label) and from what to what.
#pragma once

#include "platform/data/packet.h"
#include "platform/widgets/dialogs.h"

#include <QTimeZone>

#include <string>

namespace cot {

// `invoice` names it in the title ("0001/0000000042"); times are shown in `zone`.
platform::TableRequest historyTable(const platform::Packet& history, const std::string& invoice,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace cot
