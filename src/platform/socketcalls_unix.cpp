/*
 * Carries out the TCP calls with POSIX sockets. A connection goes from resolve() through
 * openStream() to startConnect() with one of the addresses; connectResult() tells how a pending
 * attempt ended, and then receive() and send() move the bytes. Socket failures come back as errno
 * values, which errorText() puts into words. Nothing is remembered between calls, so the handle's
 * owner must close it with closeStream().
 */
#include "platform/socketcalls.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace socketcalls {

// POSIX sockets need no set-up.
void startup() {}

Lookup resolve(const QByteArray& host, quint16 port, bool numericOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as digits, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int status = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    Lookup lookup;
    if (status != 0) {
        if (numericOnly && status == EAI_NONAME)
            return lookup; // a name: not numeric
        if (status == EAI_NONAME
#ifdef EAI_NODATA
            || status == EAI_NODATA
#endif
        )
            lookup.error = QStringLiteral("Host not found");
        else if (status == EAI_SYSTEM)
            lookup.error = errorText(errno);
        else
            lookup.error = QString::fromLocal8Bit(::gai_strerror(status));
        return lookup;
    }
    // Each address is copied, because freeaddrinfo() releases the whole list; the order of
    // getaddrinfo() is kept.
    for (const addrinfo* at = found; at; at = at->ai_next)
        lookup.addresses.push_back({at->ai_family, QByteArray(reinterpret_cast<char*>(at->ai_addr),
                                                              qsizetype(at->ai_addrlen))});
    ::freeaddrinfo(found);
    if (lookup.addresses.empty())
        lookup.error = QStringLiteral("Host not found");
    return lookup;
}

Handle openStream(int family, int* error) {
    // Both flags take effect as the socket is made, so a program started meanwhile by another
    // thread cannot inherit it.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        *error = errno;
    return fd < 0 ? NoHandle : fd;
}

void closeStream(Handle handle) {
    ::close(int(handle));
}

Start startConnect(Handle handle, const Address& address, int* error) {
    const auto* to = reinterpret_cast<const sockaddr*>(address.sockaddr.constData());
    if (::connect(int(handle), to, socklen_t(address.sockaddr.size())) == 0)
        return Start::Connected;
    // A connect interrupted by a signal goes on in the background like any pending one, so it is
    // not an error and must not be started again.
    if (errno == EINPROGRESS || errno == EINTR)
        return Start::Pending;
    *error = errno;
    return Start::Failed;
}

int connectResult(Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the error of a failed attempt is told once and the
    // caller has to keep it.
    if (::getsockopt(int(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    if (error != 0)
        return error;
    // Writable with no error but no peer yet: the attempt goes on.
    sockaddr_storage peer{};
    length = sizeof peer;
    if (::getpeername(int(handle), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return errno == ENOTCONN ? -1 : errno;
    return 0;
}

const int connectPollMs = 0;

// Turns off Nagle's algorithm, which would hold back a small write while earlier data is
// unacknowledged.
void setNoDelay(Handle handle) {
    const int on = 1;
    ::setsockopt(int(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

namespace {
Io outcome(ssize_t result) {
    if (result >= 0)
        return {Io::Kind::Done, result, 0};
    // An interrupted call moved nothing, so it counts as WouldBlock and the connection lives on.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {Io::Kind::WouldBlock, 0, 0};
    return {Io::Kind::Failed, 0, errno};
}
} // namespace

Io receive(Handle handle, char* data, qint64 size) {
    return outcome(::recv(int(handle), data, size_t(size), 0));
}

Io send(Handle handle, const char* data, qint64 size) {
    // MSG_NOSIGNAL: a peer that reset the connection would otherwise end the process.
    return outcome(::send(int(handle), data, size_t(size), MSG_NOSIGNAL));
}

QString errorText(int error) {
    // strerror() would say "Network is unreachable" and "No route to host" for these two; the
    // words here match those on Windows.
    switch (error) {
    case ENETUNREACH:
        return QStringLiteral("Network unreachable");
    case EHOSTUNREACH:
        return QStringLiteral("Host unreachable");
    default:
        // glibc's words, as for ECONNREFUSED: "Connection refused".
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace socketcalls
