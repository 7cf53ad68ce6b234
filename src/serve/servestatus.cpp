#include "serve/servestatus.h"

#include "serve/readingjson.h"

#include <QJsonDocument>
#include <QJsonObject>

QString outcomeWord(RequestOutcome outcome) {
    switch (outcome) {
    case RequestOutcome::Answered:
        return u"ok"_qs;
    case RequestOutcome::TimedOut:
        return u"time-out"_qs;
    case RequestOutcome::BadFrame:
        return u"bad-frame"_qs;
    case RequestOutcome::Exception:
        return u"exception"_qs;
    case RequestOutcome::PortGone:
        break;
    }
    return u"port-gone"_qs;
}

QString restingWord() {
    return u"resting"_qs;
}

QByteArray ServeStatus::json() const {
    QJsonObject object{{"state", online ? u"online"_qs : u"offline"_qs}, {"line", line}};
    if (online) {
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
