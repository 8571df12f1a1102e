/*
 * Repeats, with plain sockets, the steps of opening a port: resolve the address, then create and
 * bind a socket for each result until one fails. The first error becomes a Portuguese sentence.
 * Nothing stays open afterwards, so the probe does not hold the port.
 */
#include "server/listen_problem.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {
namespace {

std::string bareHost(const std::string& address) {
    // "[::1]" becomes "::1", the form getaddrinfo takes; the size check keeps a lone "[" whole.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

std::string causeOf(int error, const std::string& address, int port) {
    const std::string p = std::to_string(port);
    switch (error) {
    case EADDRINUSE: return "a porta " + p + " já está em uso por outro programa em " + address;
    case EACCES:
        return "sem permissão para usar a porta " + p + " (portas abaixo de 1024 exigem privilégio de administrador)";
    case EADDRNOTAVAIL: return "o endereço " + address + " não pertence a esta máquina";
    case EAFNOSUPPORT: return "esta máquina não tem a família de endereços de " + address;
    default:
        return std::string("o sistema recusou a porta ") + p + " em " + address + " (" + std::strerror(error) + ")";
    }
}

}  // namespace

std::string listenProblem(const std::string& address, int port) {
    // The family stays zero, AF_UNSPEC, so both IPv4 and IPv6 addresses can come back.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string host = bareHost(address);
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return "o endereço " + address + " não foi encontrado";
    int error = 0;
    for (const addrinfo* a = found; a && error == 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            // There is no descriptor to close here, and the list must still be freed below.
            break;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as gRPC binds
        // errno is saved before close, which may overwrite it. Closing each socket before the next
        // bind also keeps the probe from colliding with itself.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) error = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    if (error != 0) return causeOf(error, address, port);
    return "a porta " + std::to_string(port) + " em " + address + " não pôde ser aberta";
}

}  // namespace server
