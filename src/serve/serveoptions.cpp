#include "serve/serveoptions.h"

void addServeOptions(QCommandLineParser& parser) {
    parser.addOptions({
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
        {"mqtt", "Publish each reading to the MQTT broker at mqtt://HOST:PORT/PREFIX.", "URL"},
        {"client-id", "MQTT client id (default mk64d-serve-HOSTNAME-PID).", "ID"},
        {"queue",
         "Readings kept while the broker is away, the oldest dropped first "
         "(default 10000).",
         "N", "10000"},
    });
}
