// The settings document: what it holds, how it reads back, and what it refuses (naming the key)
// before anything would be written.
#include "client/moduleconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Checks the JSON settings document in both directions: a ModuleConfig written by configDocument
// has to come back equal through parseConfigDocument, and a faulty document has to come back as a
// message. The parser returns a variant, so the tests take the config or the refusal text out of
// it with get_if and stop on a null pointer before using it. Settings are raw register words in
// the config but readable values in the document, such as word 6 for the rate 19200.
std::optional<std::uint16_t> wordOf(const SettingWords& words, const char* name) {
    return words[rowOf(*findRegister(name))];
}

SettingWords wordsOf(std::initializer_list<std::pair<const char*, std::uint16_t>> list) {
    SettingWords words;
    for (const auto& [name, raw] : list)
        words[rowOf(*findRegister(name))] = raw;
    return words;
}

// Both texts are pasted in as raw JSON, so the caller supplies any quotes: version 1.5 becomes a
// number, while a version with escaped quotes becomes a text. Empty settings give an empty object.
QByteArray withSettings(const char* settings, const char* version = "1") {
    return QByteArray("{\"format-version\": ") + version + ", \"settings\": {" + settings + "}}";
}

// Why the document was refused, for messages (QVERIFY2 builds its message every time).
QString refusal(const std::variant<ModuleConfig, QString>& parsed) {
    // A null pointer here means the document was taken, and the result is then an empty text, so
    // the call is fine on success too.
    const auto* why = std::get_if<QString>(&parsed);
    return why ? *why : QString();
}

} // namespace

class TstModuleConfig : public QObject {
    Q_OBJECT
private slots:
    void settingsAreTheReadWriteRegisters();
    void savedDocumentReadsBack();
    void valuesAsNumbersOrTexts_data();
    void valuesAsNumbersOrTexts();
    void refusals_data();
    void refusals();
};

void TstModuleConfig::settingsAreTheReadWriteRegisters() {
    QStringList names;
    for (const RegisterEntry* entry : settingRegisters())
        names << QString::fromLatin1(entry->name.data(), qsizetype(entry->name.size()));
    // The order counts as well as the names: a setting added, dropped or moved fails here.
    QCOMPARE(names,
             QStringList({"station-address", "line-speed", "stop-bits", "parity", "offset-ch1",
                          "offset-ch2", "sensor-type-ch1", "sensor-type-ch2"}));
}

void TstModuleConfig::savedDocumentReadsBack() {
    ModuleConfig config;
    // Every setting away from the module's defaults: 19200, 1.5 stop bits, even, -1.5 and 12.7,
    // J and N, at station 17.
    config.settings = wordsOf({{"station-address", 17},
                               {"line-speed", 6},
                               {"stop-bits", 1},
                               {"parity", 2},
                               {"offset-ch1", std::uint16_t(-15)},
                               {"offset-ch2", 127},
                               {"sensor-type-ch1", 1},
                               {"sensor-type-ch2", 7}});
    // 48879 lies above 32767, so a word read back as signed would not compare equal.
    config.randomId = 0xBEEF;
    config.port = "/dev/ttyUSB0";
    config.time = QDateTime(QDate(2027, 1, 3), QTime(14, 5, 9), Qt::UTC);
    config.program = "mk64d 1.2.3";

    const QByteArray bytes = configDocument(config);
    // Looks at the document with Qt's own parser first: a mistake shared by configDocument and
    // parseConfigDocument would cancel out in the round trip below.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(json.value("format-version").toInt(), 1);
    QCOMPARE(json.value("time").toString(), QString("2027-01-03T14:05:09Z"));
    QCOMPARE(json.value("random-id").toInt(), 0xBEEF);
    // The values as `read --json` gives them, and nothing but settings.
    const QJsonObject settings = json.value("settings").toObject();
    // The JSON types count too: 19200 has to be a number and "even" a string. Doubles are compared
    // exactly, so 127 tenths has to be written as 12.7 and not as a near value.
    QCOMPARE(settings, QJsonObject({{"station-address", 17},
                                    {"line-speed", 19200},
                                    {"stop-bits", 1.5},
                                    {"parity", "even"},
                                    {"offset-ch1", -1.5},
                                    {"offset-ch2", 12.7},
                                    {"sensor-type-ch1", "J"},
                                    {"sensor-type-ch2", "N"}}));

    // The pointer taken next points into this variant, so it has to stay a named variable while
    // that pointer is used.
    const auto parsed = parseConfigDocument(bytes);
    const auto* back = std::get_if<ModuleConfig>(&parsed);
    QVERIFY2(back, qPrintable(refusal(parsed)));
    QCOMPARE(back->settings, config.settings);
    QCOMPARE(back->randomId, config.randomId);
    QCOMPARE(back->port, config.port);
    QCOMPARE(back->time, config.time);
    QCOMPARE(back->program, config.program);
}

void TstModuleConfig::valuesAsNumbersOrTexts_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("word");

    // The last column is the raw word expected: for line-speed the index of the rate, 0 for 300
    // and 11 for 115200.
    QTest::newRow("rate as number") << QByteArray("\"line-speed\": 115200") << "line-speed" << 11;
    QTest::newRow("rate as text") << QByteArray("\"line-speed\": \"300\"") << "line-speed" << 0;
    QTest::newRow("whole stop bits") << QByteArray("\"stop-bits\": 2") << "stop-bits" << 2;
    QTest::newRow("console's stop bits")
        << QByteArray("\"stop-bits\": \"1.0\"") << "stop-bits" << 0;
    // -3 is -30 tenths, stored as 65536 - 30 = 65506, which is 0xFFE2.
    QTest::newRow("whole offset") << QByteArray("\"offset-ch2\": -3") << "offset-ch2" << 0xFFE2;
    QTest::newRow("offset text") << QByteArray("\"offset-ch1\": \"0.1\"") << "offset-ch1" << 1;
    QTest::newRow("offset at its bound")
        << QByteArray("\"offset-ch1\": -12.8") << "offset-ch1" << 0xFF80;
    QTest::newRow("type in lower case")
        << QByteArray("\"sensor-type-ch2\": \"t\"") << "sensor-type-ch2" << 4;
    QTest::newRow("parity in capitals") << QByteArray("\"parity\": \"ODD\"") << "parity" << 1;
    QTest::newRow("address") << QByteArray("\"station-address\": 247") << "station-address" << 247;
}

// A document may name a few settings only: the others are left as the module holds them.
void TstModuleConfig::valuesAsNumbersOrTexts() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, name);
    QFETCH(int, word);
    const auto parsed = parseConfigDocument(withSettings(settings));
    const auto* config = std::get_if<ModuleConfig>(&parsed);
    QVERIFY2(config, qPrintable(refusal(parsed)));
    // Looks at all settings, not just the named one: a value filled in by the parser would count
    // as wanted and could be written to the module.
    for (const RegisterEntry* entry : settingRegisters())
        QCOMPARE(config->settings[rowOf(*entry)].has_value(), entry->name == name.toStdString());
    QCOMPARE(wordOf(config->settings, qPrintable(name)), std::optional<std::uint16_t>(word));
}

void TstModuleConfig::refusals_data() {
    // A fragment that the refusal has to contain, so a row may leave out the rest of a long text.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << QByteArray("{\"format-version\": 1,") << "not a JSON document";
    QTest::newRow("not an object") << QByteArray("[1]") << "a JSON object is expected";
    QTest::newRow("no version") << QByteArray("{\"settings\": {}}") << "no format-version";
    QTest::newRow("later version") << withSettings("\"parity\": \"none\"", "2")
                                   << "format-version 2 is not one this program reads (it reads 1)";
    QTest::newRow("version as text") << withSettings("", "\"1\"") << "format-version \"1\"";
    // 1.5 must not be cut down to the accepted version 1.
    QTest::newRow("fractional version") << withSettings("", "1.5") << "format-version 1.5";
    // Another version is refused for its version even when its keys are unknown here.
    QTest::newRow("later version, new keys")
        << QByteArray("{\"format-version\": 3, \"modules\": []}") << "format-version 3";
    // The valid parity beside it does not help: one unknown setting refuses the whole document.
    QTest::newRow("unknown setting")
        << withSettings("\"parity\": \"none\", \"baud\": 9600")
        << "unknown setting 'baud' (settings are station-address line-speed";
    // This document lacks 'settings' as well, but the misspelt key is what has to be named, since
    // that points at the mistake.
    QTest::newRow("unknown key") << QByteArray("{\"format-version\": 1, \"setings\": {}}")
                                 << "unknown key 'setings'";
    QTest::newRow("no settings") << QByteArray("{\"format-version\": 1}")
                                 << "'settings' needs an object";
    QTest::newRow("reading") << withSettings("\"temp-ch1\": 25.3")
                             << "'temp-ch1' is not a setting: it is read only";
    QTest::newRow("random number as setting")
        << withSettings("\"random-id\": 5") << "'random-id' is not a setting: it is read only";
    QTest::newRow("command") << withSettings("\"setting-mode\": 1")
                             << "'setting-mode' is not a setting: it cannot be read back";
    // The range is that of a signed byte in tenths, -128 to 127, so 12.8 is one step too far
    // although -12.8 is taken.
    QTest::newRow("offset out of range")
        << withSettings("\"offset-ch2\": 12.8")
        << "setting 'offset-ch2': refused offset-ch2=12.8 (register 0x01F5): accepted -12.8 "
           "to 12.7";
    QTest::newRow("rate the module lacks") << withSettings("\"line-speed\": 43000")
                                           << "setting 'line-speed': refused line-speed=43000";
    QTest::newRow("parity unknown")
        << withSettings("\"parity\": \"mark\"") << "setting 'parity': refused parity=mark";
    // Modbus keeps address 0 for broadcasts, so no module could answer there.
    QTest::newRow("address zero") << withSettings("\"station-address\": 0")
                                  << "setting 'station-address': refused station-address=0";
    QTest::newRow("null value") << withSettings("\"sensor-type-ch1\": null")
                                << "setting 'sensor-type-ch1' needs a number or a text";
    // 70000 is whole but does not fit a 16-bit register, which ends at 65535.
    QTest::newRow("bad random number")
        << QByteArray("{\"format-version\": 1, \"random-id\": 70000, \"settings\": {}}")
        << "'random-id' needs a whole number";
    // The time may be left out, as in the documents from withSettings, but one that is given has
    // to parse.
    QTest::newRow("bad time")
        << QByteArray("{\"format-version\": 1, \"time\": \"yesterday\", \"settings\": {}}")
        << "'time' needs a date and time";
}

void TstModuleConfig::refusals() {
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    const auto parsed = parseConfigDocument(document);
    const auto* why = std::get_if<QString>(&parsed);
    // Leaves the test here when there is no message, so the next check can dereference the
    // pointer.
    QVERIFY2(why, "the document was taken");
    QVERIFY2(why->contains(message), qPrintable(*why));
}

// The tests work on documents in memory and need no display, so a main without a GUI application
// is enough.
QTEST_GUILESS_MAIN(TstModuleConfig)
#include "tst_moduleconfig.moc"
