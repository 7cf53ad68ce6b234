/*
 * Builds responses and lays them out as HTTP/1.1 bytes. error() and bytes() both take their
 * wording from reason(), so the status line and the error body agree.
 */
#include "serve/httpresponse.h"

HttpResponse HttpResponse::error(int status) {
    HttpResponse response;
    response.status = status;
    response.body = QByteArray::number(status) + ' ' + reason(status) + '\n';
    return response;
}

QByteArray HttpResponse::reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    // An unlisted status still gets a phrase, so the status line keeps its three parts.
    default:
        return "Status";
    }
}

QByteArray HttpResponse::bytes(bool headOnly, bool close, bool http10KeepAlive) const {
    QByteArray out;
    // The 160 is room for the head, not a limit: a longer one makes the array grow.
    out.reserve(160 + (headOnly ? 0 : body.size()));
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : fields)
        out += name + ": " + value + "\r\n";
    // Close takes precedence; with neither flag no Connection field is sent, which in HTTP/1.1
    // means the connection persists.
    if (close)
        out += "Connection: close\r\n";
    else if (http10KeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!headOnly)
        out += body;
    return out;
}
