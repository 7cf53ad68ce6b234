#include "client/readingformat.h"

#include "client/output.h"
#include "client/readingtally.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString stamp(const QDateTime& at) {
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

QString readingHeader(OutputFormat format, const std::vector<const RegisterName*>& registers) {
    if (format != OutputFormat::Csv)
        return {};
    QStringList fields{"time"};
    for (const RegisterName* reg : registers)
        fields << nameOf(*reg);
    fields << "status";
    return csvLine(fields);
}

QString readingLine(OutputFormat format, const std::vector<const RegisterName*>& registers,
                    const Reading& reading, const QDateTime& at) {
    switch (format) {
    case OutputFormat::Text: {
        QStringList parts{stamp(at)};
        if (!reading.ok)
            parts << describe(reading.failure);
        for (const auto& [reg, raw] : reading.values)
            parts << nameOf(*reg) + "=" + valueText(*reg, raw);
        return parts.join(' ');
    }
    case OutputFormat::Csv: {
        QStringList fields{stamp(at)};
        for (std::size_t i = 0; i < registers.size(); ++i)
            fields << (reading.ok ? valueText(*reading.values[i].first, reading.values[i].second)
                                  : QString());
        fields << readingStatus(reading);
        return csvLine(fields);
    }
    case OutputFormat::Json: {
        QJsonObject object{{"time", stamp(at)}};
        if (reading.ok) {
            for (const auto& [reg, raw] : reading.values)
                object.insert(nameOf(*reg), jsonValue(*reg, raw));
        } else {
            object.insert("error", outcomeWord(reading.failure.outcome));
            object.insert("detail", describe(reading.failure));
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    }
    return {};
}
