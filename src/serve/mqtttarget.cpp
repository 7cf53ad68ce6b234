#include "serve/mqtttarget.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// A topic is at most 65535 bytes; the station and the register name follow the prefix.
constexpr qsizetype kPrefixMaxBytes = 65000;

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString mqttPrefixProblem(const QString& prefix) {
    if (prefix.isEmpty())
        return u"the prefix is empty"_qs;
    // Wildcards are for subscribing, not in the topics the service publishes to.
    if (prefix.contains(u'+') || prefix.contains(u'#'))
        return u"a prefix holds no + or #"_qs;
    // Topics that begin with $ are the broker's own ($SYS/...): it takes no readings there, and
    // a subscription to # never sees them.
    if (prefix.startsWith(u'$'))
        return u"a prefix cannot begin with $ (such topics are the broker's own, as $SYS)"_qs;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const char16_t c = prefix[i].unicode();
        if (isControl(c))
            return u"a prefix holds no control characters (U+%1 at position %2)"_qs.arg(
                QString::number(c, 16).toUpper().rightJustified(4, u'0'), QString::number(i + 1));
    }
    if (prefix.toUtf8().size() > kPrefixMaxBytes)
        return u"a prefix is at most %1 bytes"_qs.arg(kPrefixMaxBytes);
    return {};
}

std::optional<MqttTarget> parseMqttTarget(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    const auto fail = [&](const QString& why) -> std::optional<MqttTarget> {
        // A refusal goes to logs: it never repeats a password the address may hold, whatever
        // it holds ('/' and '@' too): all up to the last '@' is hidden.
        static const QRegularExpression password(u"^([A-Za-z]+://[^/@:]*):.*@"_qs);
        QString shown = text;
        shown.replace(password, u"\\1:…@"_qs);
        if (error)
            *error = u"bad MQTT address \"%1\": %2"_qs.arg(shown, why);
        return std::nullopt;
    };
    if (!url.isValid() || (url.scheme() != u"mqtt" && url.scheme() != u"mqtts"))
        return fail(u"expected mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://…"_qs);
    if (url.host().isEmpty())
        return fail(u"no host"_qs);
    // Fully encoded, a ':' in the user information can only be the one before a password.
    if (url.userInfo(QUrl::FullyEncoded).contains(u':'))
        return fail(u"a password in the address is seen by every user of this machine (a command "
                    "line is public): give it with --mqtt-password-file FILE or in the "
                    "environment variable MK64D_MQTT_PASSWORD"_qs);
    if (url.hasQuery() || url.hasFragment())
        return fail(u"only user, host, port and prefix are taken"_qs);
    MqttTarget target;
    target.tls = url.scheme() == u"mqtts";
    target.host = url.host();
    target.user = url.userName(QUrl::FullyDecoded);
    target.port = url.port(target.tls ? 8883 : 1883);
    if (target.port < 1)
        return fail(u"port out of range"_qs);
    QString prefix = url.path(QUrl::FullyDecoded);
    while (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    target.prefix = prefix.isEmpty() ? u"mk64d"_qs : prefix;
    if (const QString problem = mqttPrefixProblem(target.prefix); !problem.isEmpty())
        return fail(problem);
    return target;
}

QString defaultMqttClientId(const QString& host, const QString& line) {
    QString id = u"mk64d-serve-%1-%2"_qs.arg(host, line);
    for (QChar& c : id) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                          (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!kept)
            c = u'_';
    }
    return id;
}
