/*
 * Checks and clears the place of a Unix socket before a server binds there, and narrows the socket
 * file's mode once it exists. Preparation validates the path, then its folder, then whatever
 * already sits at the path, and each refusal is thrown as a SettingsError with a Portuguese
 * message. The mode change is a separate call because it needs the file that bind creates.
 */
#include "server/local_socket.h"

#include "server/settings.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace server {
namespace {

namespace fs = std::filesystem;

std::string octal(mode_t mode) {
    // The mask drops the file type bits, so 040755 gives "0755"; four digits and the terminator
    // fit.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whether a server accepts connections on the socket at `path`.
bool someoneListens(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must already have passed the length check. The zeroed struct supplies the
    // terminator.
    std::memcpy(address.sun_path, path.data(), path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A missing folder is created and set to 0700, since the umask may have left it wider. An existing
// one is never altered, only checked. Both go through the same tests below.
void requireOwnerOnlyFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw SettingsError("não foi possível criar a pasta " + folder.string() +
                                " do soquete local: " + ec.message());
        ::chmod(folder.c_str(), S_IRWXU);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw SettingsError("a pasta " + folder.string() + " do soquete local não é uma pasta");
    if (st.st_uid != ::geteuid())
        throw SettingsError("a pasta " + folder.string() + " do soquete local pertence a outro usuário");
    // Any group or other bit refuses the folder: 0750 leaves 050 and throws, while 0700 leaves 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw SettingsError("a pasta " + folder.string() + " do soquete local pode ser aberta por outros usuários " +
                            "(permissões " + octal(st.st_mode) + "): use uma pasta só do dono (chmod 700)");
}

}  // namespace

// One byte is kept for the terminator: 107 on Linux, where sun_path has 108.
std::size_t maxLocalSocketPathBytes() { return sizeof(sockaddr_un::sun_path) - 1; }

void requireLocalSocketPath(const std::string& path) {
    // An embedded NUL would cut the path short in the C calls, so the file used would differ from
    // the one named.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        throw SettingsError("o caminho do soquete local deve ser absoluto: \"" + path + "\"");
    if (path.size() > maxLocalSocketPathBytes())
        throw SettingsError("o caminho do soquete local " + path + " tem " + std::to_string(path.size()) +
                            " bytes, e o sistema aceita no máximo " + std::to_string(maxLocalSocketPathBytes()) +
                            ": use uma pasta de caminho mais curto");
}

void prepareLocalSocket(const std::string& path) {
    requireLocalSocketPath(path);
    requireOwnerOnlyFolder(fs::path(path).parent_path());
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path is refused as a non-socket even
    // if it points to one.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISSOCK(st.st_mode))
        throw SettingsError(path + " existe e não é um soquete: retire-o ou escolha outro caminho");
    // Asked before the unlink, because removing the file of a running server would leave new
    // clients unable to reach it.
    if (someoneListens(path)) throw SettingsError("já há um servidor escutando no soquete local " + path);
    ::unlink(path.c_str());  // left by a server that ended without removing it
}

// Call it after the bind; without the file chmod fails and this throws. Mode 0600 leaves access to
// the owner.
void restrictLocalSocket(const std::string& path) {
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)
        throw SettingsError("não foi possível restringir o soquete local " + path + ": " + std::strerror(errno));
}

}  // namespace server
