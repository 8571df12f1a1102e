// `invoice_server users ...`: the administration of the store's users, run on the server's
// machine against the store named by --db or the settings (--config). Creating the first
// user turns logins on for every server of the store.
//
//   users add NAME --roles ROLE[,ROLE...]   a new user; its password must be changed at login
//   users passwd NAME                       a new password, to be changed at the next login
//   users disable NAME | enable NAME        enabling also clears the failed logins
//   users roles NAME ROLE[,ROLE...]
//   users list
//
// A password comes from standard input: asked twice, unechoed, on a terminal; one line from
// a pipe. It is never written anywhere but as its hash.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace server {

// `args` follow "users". Returns the exit code: 0 done, 1 refused or failed, 2 usage.
int runUsersCommand(const std::vector<std::string>& args, std::istream& in, bool inIsTerminal, std::ostream& out,
                    std::ostream& err);

}  // namespace server
