#include "client/output.h"

QString csvField(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString quoted = text;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

QString csvLine(const QStringList& fields) {
    QStringList escaped;
    for (const QString& field : fields)
        escaped << csvField(field);
    return escaped.join(',');
}

QString valueText(const RegisterName& reg, std::uint16_t raw) {
    return QString::fromStdString(decodeRegister(reg, raw).text);
}

QJsonValue jsonValue(const RegisterName& reg, std::uint16_t raw) {
    const RegisterValue value = decodeRegister(reg, raw);
    if (value.number)
        return *value.number;
    return QString::fromStdString(value.text);
}

QString nameOf(const RegisterName& reg) {
    return QString::fromLatin1(reg.name.data(), qsizetype(reg.name.size()));
}
