#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// The system's TCP socket calls as TcpStream uses them, one file per system (POSIX sockets,
// Winsock 2). Every socket is non-blocking; an error is the system's code, told in words by
// errorText().
namespace socketcalls {

using Handle = qintptr;
constexpr Handle NoHandle = -1; // also Winsock's INVALID_SOCKET

// One address of a peer: its family and the system's socket address, port included.
struct Address {
    int family = 0;
    QByteArray sockaddr;
};

// The addresses of a host, in the order they are to be tried, or why there are none.
struct Lookup {
    std::vector<Address> addresses;
    QString error;
};

// Makes the socket calls usable; the first call does the work (WSAStartup on Windows).
void startup();
// The addresses of `host` (a name in ASCII form or a numeric address) at `port`. With
// numericOnly, a host that is not a numeric address gives no addresses and no error, at once
// (no name server is asked); without, the call may block for seconds.
Lookup resolve(const QByteArray& host, quint16 port, bool numericOnly);

// A non-blocking TCP socket of the family, kept from programs this one starts; NoHandle and
// *error on failure.
Handle openStream(int family, int* error);
void closeStream(Handle handle);

enum class Start { Connected, Pending, Failed };
Start startConnect(Handle handle, const Address& address, int* error);
// After the socket became writable while connecting: 0 when it is connected, -1 while it still
// connects, otherwise the error that ended the attempt.
int connectResult(Handle handle);
// How often to ask connectResult() while a connect is under way, in ms; 0: the socket notifier
// tells its end. Winsock tells a connect's end to a window selected for it when it ends; Qt
// selects at its next pass of the event loop, and Wine tells nobody of a connect refused before
// (a loopback port refuses at once).
extern const int connectPollMs;
void setNoDelay(Handle handle);

// The outcome of one receive or send: bytes moved (0 from receive: the peer closed its side),
// nothing to move now, or an error.
struct Io {
    enum class Kind { Done, WouldBlock, Failed };
    Kind kind = Kind::Done;
    qint64 bytes = 0;
    int error = 0;
};
Io receive(Handle handle, char* data, qint64 size);
// Never raises SIGPIPE: a connection the peer reset is an error value.
Io send(Handle handle, const char* data, qint64 size);

// The system's error code in words, as the user reads them ("Connection refused").
QString errorText(int error);

} // namespace socketcalls
