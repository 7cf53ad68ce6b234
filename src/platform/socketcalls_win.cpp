// Winsock 2 comes before anything that includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socketcalls.h"

#include <mutex>

namespace socketcalls {

void startup() {
    // Once per process, never undone: sockets may be in use until the process ends.
    static std::once_flag started;
    // Callers that arrive during the first call wait until WSAStartup() has returned, so none goes
    // on to a socket call too early.
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// startup() must have run before this, as before the other Winsock calls here. The lookup ends in
// one of three ways: addresses, an error text, or neither when numericOnly meets a name.
Lookup resolve(const QByteArray& host, quint16 port, bool numericOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    // The status is itself a Winsock error code on Windows, so errorText() can word the ones not
    // singled out below.
    const int status = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    Lookup lookup;
    if (status != 0) {
        if (numericOnly && status == EAI_NONAME)
            return lookup; // a name: not numeric
        if (status == EAI_NONAME || status == WSANO_DATA)
            lookup.error = QStringLiteral("Host not found");
        else if (status == EAI_AGAIN)
            lookup.error = QStringLiteral("Temporary failure in name resolution");
        else
            lookup.error = errorText(status);
        return lookup;
    }
    // Each address is copied with its length, because freeaddrinfo() releases the whole list.
    for (const addrinfo* at = found; at; at = at->ai_next)
        lookup.addresses.push_back({at->ai_family, QByteArray(reinterpret_cast<char*>(at->ai_addr),
                                                              qsizetype(at->ai_addrlen))});
    ::freeaddrinfo(found);
    if (lookup.addresses.empty())
        lookup.error = QStringLiteral("Host not found");
    return lookup;
}

Handle openStream(int family, int* error) {
    // Not inherited by programs this one starts; older systems refuse the flag.
    SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // Only WSAEINVAL, the answer to a flag the system does not know, leads to a second try without
    // it; any other error is reported as it came.
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL)
        s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        *error = ::WSAGetLastError();
        return NoHandle;
    }
    u_long nonBlocking = 1;
    // Winsock sockets start out blocking, so the mode is switched before the handle is given out.
    // If that fails the socket is closed here, since the caller gets only NoHandle; the error is
    // read first, as closesocket() may replace it.
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        *error = ::WSAGetLastError();
        ::closesocket(s);
        return NoHandle;
    }
    return Handle(s);
}

void closeStream(Handle handle) {
    ::closesocket(SOCKET(handle));
}

Start startConnect(Handle handle, const Address& address, int* error) {
    const auto* to = reinterpret_cast<const sockaddr*>(address.sockaddr.constData());
    if (::connect(SOCKET(handle), to, int(address.sockaddr.size())) == 0)
        return Start::Connected;
    const int code = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the ordinary answer of a non-blocking connect: the attempt has begun and
    // connectResult() tells its end.
    if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS)
        return Start::Pending;
    *error = code;
    return Start::Failed;
}

// Asks in two steps: SO_ERROR tells an attempt that failed, and getpeername() then tells a
// connected socket from one still connecting. A refused connect thus gives WSAECONNREFUSED, one
// under way -1 and a finished one 0.
int connectResult(Handle handle) {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(SOCKET(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &length) != 0)
        return ::WSAGetLastError();
    if (error != 0)
        return error;
    // Writable with no error but no peer yet: the attempt goes on.
    sockaddr_storage peer{};
    length = sizeof peer;
    if (::getpeername(SOCKET(handle), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        const int code = ::WSAGetLastError();
        return code == WSAENOTCONN ? -1 : code;
    }
    return 0;
}

// Not 0, so the caller is to ask connectResult() about every 50 ms; an end that the notifier
// missed is then seen at the next query.
const int connectPollMs = 50;

// Turns off Nagle's algorithm, so that a small request is not held back while earlier data is
// unacknowledged.
void setNoDelay(Handle handle) {
    const BOOL on = TRUE;
    ::setsockopt(SOCKET(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

namespace {
// Must be given the result straight after the socket call: another Winsock call in between could
// replace the code that WSAGetLastError() returns.
Io outcome(int result) {
    if (result != SOCKET_ERROR)
        return {Io::Kind::Done, result, 0};
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK || code == WSAEINTR)
        return {Io::Kind::WouldBlock, 0, 0};
    return {Io::Kind::Failed, 0, code};
}
} // namespace

Io receive(Handle handle, char* data, qint64 size) {
    // Winsock counts in int, so size must not exceed 2147483647.
    return outcome(::recv(SOCKET(handle), data, int(size), 0));
}

Io send(Handle handle, const char* data, qint64 size) {
    // Windows has no SIGPIPE, so no flag is needed here: a reset connection comes back as an error
    // code.
    return outcome(::send(SOCKET(handle), data, int(size), 0));
}

QString errorText(int error) {
    // The same words as on Linux for what a user meets most; the system's for the rest.
    switch (error) {
    case WSAECONNREFUSED:
        return QStringLiteral("Connection refused");
    case WSAETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case WSAENETUNREACH:
        return QStringLiteral("Network unreachable");
    case WSAEHOSTUNREACH:
        return QStringLiteral("Host unreachable");
    case WSAECONNRESET:
        return QStringLiteral("Connection reset by peer");
    case WSAECONNABORTED:
        return QStringLiteral("Software caused connection abort");
    default:
        break;
    }
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast of a
    // pointer to a pointer; LocalFree() releases it once the words are copied. Inserts are ignored
    // because no arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end with a line break; trimming it first makes the full stop the last
    // character, where it can be cut.
    QString words = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    ::LocalFree(text);
    if (words.endsWith(u'.'))
        words.chop(1);
    // A code the system has no text for still gives something to show, such as "Socket error
    // 99999".
    return words.isEmpty() ? QStringLiteral("Socket error %1").arg(error) : words;
}

} // namespace socketcalls
