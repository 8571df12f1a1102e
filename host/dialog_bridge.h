// Internal: the host's message kinds and buttons shown through the platform dialogs.
#pragma once

#include "host/messages.h"

#include <string>

namespace host {

int showMessageDialog(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);

}  // namespace host
