/*
 * Builds the compact JSON of the status topic, with the port and stations only while online and
 * the time only when it is set.
 */
#include "serve/servestatus.h"

#include "serve/readingjson.h"

#include <QJsonDocument>
#include <QJsonObject>

QString restingWord() {
    return u"resting"_qs;
}

QByteArray ServeStatus::json() const {
    QJsonObject object{{"state", online ? u"online"_qs : u"offline"_qs}, {"line", line}};
    if (online) {
        // portTried is asked first: before the first open has settled, a closed port reads
        // "opening", afterwards "gone".
        object.insert("port", !portTried ? u"opening"_qs : portOpen ? u"open"_qs : u"gone"_qs);
        QJsonObject states;
        for (const auto& [station, word] : stations)
            states.insert(QString::number(station), word);
        object.insert("stations", states);
    }
    if (timeMs > 0)
        object.insert("time", utcTime(timeMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
