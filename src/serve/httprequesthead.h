#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The head of an HTTP/1.x request: its request line and the header fields the server acts on.
struct HttpRequestHead {
    QByteArray method;
    QByteArray path;       // the target's path, without its query
    int minorVersion = 1;  // HTTP/1.0 or HTTP/1.1
    bool keepAlive = true; // HTTP/1.1 unless "Connection: close"; HTTP/1.0 with keep-alive only
    bool hasBody = false;  // a Content-Length above 0, or a Transfer-Encoding

    // Where the head that `bytes` starts with ends (past its empty line), or -1 while it is
    // incomplete. Scanning resumes at `from`: what was scanned before is not scanned again.
    static qsizetype endOf(QByteArrayView bytes, qsizetype from = 0);
    // The head in `bytes`, up to and with its empty line. Nothing when it is malformed, with
    // the status to answer in `status`: 400, or 505 for a major version other than 1.
    static std::optional<HttpRequestHead> parse(QByteArrayView bytes, int* status);
};
