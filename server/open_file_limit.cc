/*
 * Raises the process's soft descriptor limit to the hard one and reports the result, a refused
 * system call included, as a log line.
 */
#include "server/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace server {

std::string raiseOpenFileLimit() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0)
        return std::string("limite de arquivos abertos desconhecido: ") + std::strerror(errno);
    if (l.rlim_cur < l.rlim_max) {
        // Kept for the message: rlim_cur is overwritten before setrlimit can fail.
        const rlim_t before = l.rlim_cur;
        l.rlim_cur = l.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &l) != 0)
            return "limite de arquivos abertos mantido em " + std::to_string(before) + ": " + std::strerror(errno);
    }
    return "limite de arquivos abertos: " + std::to_string(l.rlim_cur);
}

}  // namespace server
