#include "client/moduleconfig.h"

#include "client/output.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>

namespace {

QString settingList() {
    QStringList names;
    for (const RegisterEntry* entry : settingRegisters())
        names << nameOf(*entry);
    return names.join(' ');
}

// A whole number of the JSON value within [low, high].
std::optional<long> wholeIn(const QJsonValue& value, long low, long high) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < double(low) || number > double(high))
        return std::nullopt;
    return long(number);
}

std::variant<std::uint16_t, QString> settingWord(const RegisterEntry& entry,
                                                 const QJsonValue& value) {
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble())
        text = QString::number(value.toDouble(), 'g', 15);
    else
        return "setting '" + nameOf(entry) + "' needs a number or a text";
    const auto word = encodeRegister(entry, text.toStdString());
    if (const auto* why = std::get_if<std::string>(&word))
        return "setting '" + nameOf(entry) + "': " + QString::fromStdString(*why);
    return std::get<std::uint16_t>(word);
}

// A version as the document gave it, for the message.
QString versionText(const QJsonValue& version) {
    if (version.isDouble())
        return QString::number(version.toDouble(), 'g', 15);
    if (version.isString())
        return '"' + version.toString() + '"';
    return QString("of the wrong kind");
}

} // namespace

std::vector<const RegisterEntry*> settingRegisters() {
    std::vector<const RegisterEntry*> settings;
    for (const RegisterEntry& entry : registerTable)
        if (isSetting(entry))
            settings.push_back(&entry);
    return settings;
}

std::size_t rowOf(const RegisterEntry& entry) {
    return std::size_t(&entry - std::begin(registerTable));
}

QByteArray configDocument(const ModuleConfig& config) {
    QJsonObject settings;
    for (const RegisterEntry* entry : settingRegisters())
        if (const auto raw = config.settings[rowOf(*entry)])
            settings.insert(nameOf(*entry), jsonValue(*entry, *raw));
    QJsonObject document{{"format-version", ModuleConfig::formatVersion},
                         {"program", config.program},
                         {"port", config.port},
                         {"time", config.time.toUTC().toString(Qt::ISODate)},
                         {"settings", settings}};
    if (config.randomId)
        document.insert("random-id", int(*config.randomId));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

std::variant<ModuleConfig, QString> parseConfigDocument(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return "not a JSON document: " + error.errorString() + " at byte " +
               QString::number(error.offset);
    if (!json.isObject())
        return QString("not a settings document: a JSON object is expected");
    const QJsonObject document = json.object();

    // The version first: a document of another version is refused for that, not for its keys.
    const QJsonValue version = document.value("format-version");
    if (version.isUndefined())
        return QString("not a settings document: no format-version");
    if (wholeIn(version, ModuleConfig::formatVersion, ModuleConfig::formatVersion) !=
        ModuleConfig::formatVersion)
        return "format-version " + versionText(version) +
               " is not one this program reads (it reads " +
               QString::number(ModuleConfig::formatVersion) + ")";

    ModuleConfig config;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == "format-version")
            continue;
        if (key == "program" || key == "port") {
            if (!value.isString())
                return "'" + key + "' needs a text";
            (key == "program" ? config.program : config.port) = value.toString();
        } else if (key == "time") {
            config.time = QDateTime::fromString(value.toString(), Qt::ISODate);
            if (!value.isString() || !config.time.isValid())
                return QString("'time' needs a date and time such as 2027-01-03T14:00:00Z");
        } else if (key == "random-id") {
            const auto id = wholeIn(value, 0, 65535);
            if (!id)
                return QString("'random-id' needs a whole number from 0 to 65535");
            config.randomId = std::uint16_t(*id);
        } else if (key != "settings") {
            return "unknown key '" + key + "'";
        }
    }

    const QJsonValue settings = document.value("settings");
    if (!settings.isObject())
        return QString("'settings' needs an object of settings");
    const QJsonObject object = settings.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const RegisterEntry* entry = findRegister(it.key().toStdString());
        if (!entry)
            return "unknown setting '" + it.key() + "' (settings are " + settingList() + ")";
        if (!isSetting(*entry))
            return "'" + it.key() + "' is not a setting: it " +
                   (entry->writable ? "cannot be read back" : "is read only");
        const auto word = settingWord(*entry, it.value());
        if (const auto* why = std::get_if<QString>(&word))
            return *why;
        config.settings[rowOf(*entry)] = std::get<std::uint16_t>(word);
    }
    return config;
}
