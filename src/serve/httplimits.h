#pragma once

#include <QtGlobal>

// What one client may cost the HTTP server: bytes held, time taken and connections.
struct HttpLimits {
    // Request line and header fields together; a longer head is answered 431.
    qsizetype maxHeadBytes = 16 * 1024;
    // From a connection's start, or a request's first byte, to the end of its head.
    int headTimeoutMs = 10000;
    // A kept-alive connection with no request under way, or responses not taken.
    int idleTimeoutMs = 30000;
    // Responses not yet taken by the client beyond which its next requests are not read until
    // it has taken them all (within the idle time); also the system's send buffer asked for.
    qsizetype maxUnsentBytes = 64 * 1024;
    // Connections held at once; a new one beyond closes the one idle longest.
    int maxConnections = 64;
    // After a response that closes the connection: what the client may still send (and is
    // read and dropped) and for how long, so that it reads the response before the close.
    qsizetype drainBytes = 64 * 1024;
    int lingerMs = 1000;
};
