#pragma once

#include "serve/servereading.h"

#include <QByteArray>
#include <QString>

#include <map>

// The service's state as the status topic carries it (retained):
// {"state":"online","line":"/dev/ttyUSB0","port":"open","stations":{"1":"ok","2":"resting"},
//  (port: opening, open or gone)
//  "time":"2026-12-31T08:41:50.123Z"}; "offline" with the line alone for the last will.
struct ServeStatus {
    QString line;
    bool online = true;
    bool portOpen = false;
    bool portTried = false;          // the first open has settled: "opening" before it
    std::map<int, QString> stations; // station -> word of its last request's end, or resting
    qint64 timeMs = 0;

    QByteArray json() const;
};

// "resting": a station that timed out several times in a row, asked again after a pause.
QString restingWord();
