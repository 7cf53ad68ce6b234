#include "serve/mqtttarget.h"

#include <QUrl>

std::optional<MqttTarget> parseMqttTarget(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    const auto fail = [&](const QString& why) -> std::optional<MqttTarget> {
        if (error)
            *error = u"bad MQTT address \"%1\": %2"_qs.arg(text, why);
        return std::nullopt;
    };
    if (!url.isValid() || url.scheme() != u"mqtt")
        return fail(u"expected mqtt://HOST:PORT/PREFIX"_qs);
    if (url.host().isEmpty())
        return fail(u"no host"_qs);
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return fail(u"only host, port and prefix are taken"_qs);
    MqttTarget target;
    target.host = url.host();
    target.port = url.port(1883);
    if (target.port < 1)
        return fail(u"port out of range"_qs);
    QString prefix = url.path();
    while (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    // Wildcards are not allowed in the topics the service publishes to.
    if (prefix.contains(u'+') || prefix.contains(u'#'))
        return fail(u"a prefix holds no + or #"_qs);
    target.prefix = prefix.isEmpty() ? u"mk64d"_qs : prefix;
    return target;
}
