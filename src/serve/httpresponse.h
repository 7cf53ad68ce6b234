#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// A response as the HTTP server sends it: status, fields and body.
struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> fields; // further header fields, as given

    // A short text body that says the status.
    static HttpResponse error(int status);
    static QByteArray reason(int status);

    // Its bytes on the wire: Content-Length always, the body left out for HEAD; "Connection:
    // close" when the server closes after it, "Connection: keep-alive" when an HTTP/1.0 client
    // asked to keep it.
    QByteArray bytes(bool headOnly, bool close, bool http10KeepAlive) const;
};
