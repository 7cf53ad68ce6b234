// Every readable register of the device's table is named by the companion programs, served by
// mk64d serve, and read by a button of the console, and all of them decode a word as the table
// does: the same number in the same unit, the same text, the same failures.
#include "client/output.h"
#include "device/registertable.h"
#include "device/replydecoder.h"
#include "device/requestcatalogue.h"
#include "master/registernames.h"
#include "serve/readingjson.h"
#include "serve/serveregister.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Words that reach every case: small indexes, the first index outside each list, a temperature,
// a negative, the measurement error, the top.
constexpr std::uint16_t kWords[]{0, 1, 2, 3, 5, 7, 8, 11, 12, 253, 0xFFFB, 0xF800, 0xFFFF};

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// The console's one-register read of this address.
const RequestEntry* consoleRead(std::uint16_t address) {
    for (const RequestEntry& entry : requestCatalogue())
        if (entry.function == 0x03 && entry.address == address && entry.count == 1)
            return &entry;
    return nullptr;
}

// The entry the console selects in a list control.
std::optional<QString> listEntry(std::string_view control, int index) {
    const auto pick = [index](const auto& entries) -> std::optional<QString> {
        if (index < 0 || index >= int(entries.size()))
            return std::nullopt;
        return text(entries[std::size_t(index)]);
    };
    if (control == "bt")
        return pick(btEntries);
    if (control == "usart_stop")
        return pick(usartStopEntries);
    if (control == "usart_PS")
        return pick(usartPsEntries);
    return pick(sensorTypeEntries);
}

} // namespace

class TstRegisterViews : public QObject {
    Q_OBJECT
private slots:
    void readable_data();
    void readable();
    void writeOnlyIsNeitherServedNorRead();
};

void TstRegisterViews::readable_data() {
    QTest::addColumn<QString>("name");
    for (const RegisterEntry& reg : registerTable)
        if (reg.readable)
            QTest::newRow(reg.name.data()) << text(reg.name);
}

void TstRegisterViews::readable() {
    QFETCH(QString, name);
    const RegisterEntry* reg = findRegister(name.toStdString());
    QVERIFY(reg);

    // Named: the companion programs find it by its name.
    QCOMPARE(findRegisterName(reg->name), reg);
    QCOMPARE(nameOf(*reg), name);
    // Served: it has a metric family, and the service's value is the table's.
    const ServeRegister* served = findServeRegister(name);
    QVERIFY2(served, "not served");
    QCOMPARE(&served->entry(), reg);
    QVERIFY(QByteArray(served->metric).startsWith("mk64d_"));
    QVERIFY(served->help && *served->help);
    // Read by the console: a button reads it alone.
    const RequestEntry* button = consoleRead(reg->address);
    QVERIFY2(button, "no console button reads it");

    for (const std::uint16_t raw : kWords) {
        const RegisterValue value = decodeRegister(*reg, raw);
        const QByteArray row = name.toLatin1() + " word " + QByteArray::number(raw);

        // The companion's text and JSON value.
        QCOMPARE(valueText(*reg, raw), QString::fromStdString(value.text));
        const QJsonValue json = jsonValue(*reg, raw);
        QCOMPARE(json.isDouble(), value.number.has_value());
        if (value.number)
            QCOMPARE(json.toDouble(), *value.number);

        // The service's value, in its JSON reading and its metrics.
        const ServeValue servedValue = decodeServeValue(*served, raw);
        QVERIFY2(servedValue.valid() == value.known, row);
        const QJsonObject reading =
            QJsonDocument::fromJson(readingJson({1, name, raw, 0}, "l")).object();
        QCOMPARE(reading["unit"].toString(), text(reg->unit));
        if (!value.known) {
            QVERIFY2(reading["value"].isNull() && reading["error"].toBool(), row);
        } else if (value.number) {
            QCOMPARE(servedValue.number, value.number);
            QCOMPARE(reading["value"].toDouble(), *value.number);
        } else {
            QCOMPARE(servedValue.text, QString::fromStdString(value.text));
            QCOMPARE(reading["value"].toString(), QString::fromStdString(value.text));
        }

        // The console's reply decoder on the reply to that button.
        ByteFrame reply{1, 0x03, 2, std::uint8_t(raw >> 8), std::uint8_t(raw & 0xFF)};
        std::uint8_t low = 0, high = 0;
        GetCRC(reply, std::int16_t(reply.size()), low, high);
        reply.push_back(low);
        reply.push_back(high);
        const auto decoded = decodeReply(button->kind, reply, 0, '.');
        const FieldUpdate* update = nullptr;
        for (const FieldUpdate& u : decoded.updates)
            if (u.text || u.select)
                update = &u;
        if (update && update->select && raw > 0xFF) {
            // The console's line-setting lists take the low byte alone (its decoder's rule);
            // such a word is outside every list for the table.
            QVERIFY2(!value.known, row);
        } else if (update && update->select) {
            // A list: the selected entry is the table's value, in the console's spelling.
            const auto entry = listEntry(update->control, *update->select);
            QVERIFY2(entry && value.known, row);
            if (value.number)
                QCOMPARE(entry->toDouble(), *value.number);
            else
                QCOMPARE(entry->toLower(), QString::fromStdString(value.text).toLower());
        } else if (update && update->text) {
            // A box: the shown number is the table's, or the error text for the error value.
            const QString shown = QString::fromStdString(*update->text);
            if (value.known)
                QCOMPARE(shown.toDouble(), *value.number);
            else
                QCOMPARE(shown, QStringLiteral("错误"));
        } else {
            // Nothing shown: only for an index outside the list.
            QVERIFY2(!value.known && reg->kind != RegisterKind::Temperature, row);
        }
    }
}

void TstRegisterViews::writeOnlyIsNeitherServedNorRead() {
    for (const RegisterEntry& reg : registerTable) {
        if (reg.readable)
            continue;
        QVERIFY(!findServeRegister(text(reg.name)));
        QVERIFY(!consoleRead(reg.address));
        QVERIFY(reg.writable);
    }
}

QTEST_GUILESS_MAIN(TstRegisterViews)
#include "tst_registerviews.moc"
