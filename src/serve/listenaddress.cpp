/*
 * Splits a listen address into host and port and checks each, without any name lookup.
 */
#include "serve/listenaddress.h"

std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<ListenAddress> {
        if (error)
            *error = u"bad listen address \"%1\": %2"_qs.arg(text, why);
        return std::nullopt;
    };
    QString host = u"127.0.0.1"_qs;
    QString port = text;
    // The last colon separates the port, so "[::1]:9100" gives "[::1]" and "9100". A bare "::1"
    // would split into ":" and "1", which the bracket rule refuses.
    const auto colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(u':'))
            return fail(u"an IPv6 address goes in brackets: [::1]:PORT"_qs);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535)
        return fail(u"the port is a number from 0 to 65535"_qs);
    ListenAddress address;
    address.port = quint16(number);
    if (host == u"localhost")
        address.host = QHostAddress(QHostAddress::LocalHost);
    else if (!address.host.setAddress(host))
        return fail(u"the host is a numeric address or localhost"_qs);
    return address;
}
