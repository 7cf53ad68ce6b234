/*
 * Declares the serve command's own options on the caller's parser and reads one of them back, the
 * line's name. addServeOptions has to run before the parser processes the arguments, because
 * QCommandLineParser accepts only options it already knows; lineName gives a meaningful answer
 * only after that. The other options' values are not checked here and reach their readers as plain
 * text.
 */
#include "serve/serveoptions.h"

void addServeOptions(QCommandLineParser& parser) {
    // An entry with a value name takes a value; ha-discovery and mqtt-writes have none and are
    // plain switches. Only interval, ha-prefix and queue hand the parser a default. For the others
    // value() is empty when the option is absent, so a default named in their text has to be
    // applied by the code that reads them.
    parser.addOptions({
        {"line-name",
         "The line's name in every series' line label, the MQTT status and Home Assistant's "
         "ids, kept when the port's address changes (default: the port as given).",
         "NAME"},
        {"addresses",
         "Stations to poll on the line, e.g. 1,2,5-8 (default: the one --address names).", "LIST"},
        {"interval",
         "Time from the start of one polling cycle to the next in ms; 0 polls as "
         "fast as the line allows (default 1000).",
         "MS", "1000"},
        {"metrics",
         "Serve /metrics for Prometheus on HOST:PORT (a port alone listens on "
         "127.0.0.1).",
         "HOST:PORT"},
        {"mqtt",
         "Publish each reading to the MQTT broker at mqtt://[USER@]HOST[:PORT]/PREFIX (port "
         "1883), or with TLS at mqtts://[USER@]HOST[:PORT]/PREFIX (port 8883). The address "
         "holds no password.",
         "URL"},
        {"mqtt-password-file",
         "The MQTT user's password: the first line of FILE, which other users may not read "
         "(without it, the environment variable MK64D_MQTT_PASSWORD).",
         "FILE"},
        {"mqtt-ca",
         "With mqtts://, check the broker's certificate against the CA certificates in FILE "
         "(default: the system's).",
         "FILE"},
        {"mqtt-cert", "With mqtts://, log in with the client certificate in FILE (PEM).", "FILE"},
        {"mqtt-key", "The key of --mqtt-cert (PEM, no passphrase).", "FILE"},
        {"ha-discovery",
         "Announce every station's registers to Home Assistant's MQTT discovery (retained)."},
        {"mqtt-writes",
         "Take values for the channels' offsets and thermocouple types on "
         "PREFIX/<station>/<name>/set and write them to the module, confirmed by reading them "
         "back (Home Assistant's number and select entities with --ha-discovery). Needs a "
         "login to the broker."},
        {"ha-prefix", "Home Assistant's discovery prefix (default homeassistant).", "PREFIX",
         "homeassistant"},
        {"client-id",
         "MQTT client id, one per serve on a broker (default mk64d-serve-HOSTNAME-LINE, the "
         "same on every start, so that the broker keeps the session).",
         "ID"},
        {"queue",
         "Readings kept while the broker is away, the oldest dropped first "
         "(default 10000).",
         "N", "10000"},
    });
}

Result<QString> lineName(const QCommandLineParser& parser, const QString& port) {
    // isSet tells an absent option from an empty one: without it the port is returned unchecked,
    // while an empty name given on purpose fails below.
    if (!parser.isSet("line-name"))
        return port;
    const QString name = parser.value("line-name");
    // size() counts UTF-16 units, so a character outside the basic plane counts as two: 64 units
    // pass, 65 fail.
    if (name.isEmpty() || name.size() > kLineNameMax)
        return usageFailure(u"--line-name needs a name of 1 to %1 characters"_qs.arg(kLineNameMax));
    // Rejects line breaks and tabs, and also invisible format characters such as zero-width or
    // direction marks, with which two different names could look the same.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return usageFailure(u"--line-name takes no control characters"_qs);
    return name;
}
