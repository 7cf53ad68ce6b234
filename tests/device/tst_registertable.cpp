// The register table: one row per register, its value text and number in its units, the values
// a user may write.
#include "device/registertable.h"

#include <set>

#include <QTest>

namespace {

const RegisterEntry& reg(const char* name) {
    const RegisterEntry* found = findRegister(name);
    if (!found)
        qFatal("no register %s", name);
    return *found;
}

} // namespace

class TstRegisterTable : public QObject {
    Q_OBJECT
private slots:
    void table();
    void valueText_data();
    void valueText();
    void parse_data();
    void parse();
};

// Names and addresses name one register each, both ways; a register that cannot be written
// accepts nothing, and one that can accepts something.
void TstRegisterTable::table() {
    std::set<std::string_view> names;
    std::set<std::uint16_t> addresses;
    for (const RegisterEntry& r : registerTable) {
        QVERIFY2(names.insert(r.name).second, r.name.data());
        QVERIFY2(addresses.insert(r.address).second, r.name.data());
        QCOMPARE(findRegister(r.name), &r);
        QCOMPARE(findRegisterAt(r.address), &r);
        QVERIFY2(r.readable || r.writable, r.name.data());
        QCOMPARE(acceptedValues(r) == "nothing (read only)", !r.writable);
    }
    QVERIFY(!findRegister("temp-ch3"));
    QVERIFY(!findRegisterAt(0x0002));
    QVERIFY(!reg("setting-mode").readable);
    for (const char* readOnly : {"temp-ch1", "temp-ch2", "board-temp", "random-id"})
        QVERIFY(!reg(readOnly).writable);
}

void TstRegisterTable::valueText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("temperature") << "temp-ch1" << 253 << "25.3" << true;
    QTest::newRow("whole degrees keep one decimal") << "temp-ch2" << 250 << "25.0" << true;
    QTest::newRow("below one") << "board-temp" << 5 << "0.5" << true;
    QTest::newRow("negative") << "temp-ch1" << 0xFFFB << "-0.5" << true;
    QTest::newRow("measurement error") << "temp-ch1" << 0xF800 << "error" << false;
    QTest::newRow("offset -2048 is a value") << "offset-ch1" << 0xF800 << "-204.8" << true;
    QTest::newRow("offset") << "offset-ch2" << 0xFF80 << "-12.8" << true;
    QTest::newRow("rate") << "line-speed" << 5 << "9600" << true;
    QTest::newRow("fastest rate") << "line-speed" << 11 << "115200" << true;
    QTest::newRow("rate index outside") << "line-speed" << 12 << "unknown(12)" << false;
    QTest::newRow("stop bits 1") << "stop-bits" << 0 << "1" << true;
    QTest::newRow("stop bits 1.5") << "stop-bits" << 1 << "1.5" << true;
    QTest::newRow("stop bits 2") << "stop-bits" << 2 << "2" << true;
    QTest::newRow("parity") << "parity" << 2 << "even" << false;
    QTest::newRow("type") << "sensor-type-ch1" << 7 << "N" << false;
    QTest::newRow("type outside") << "sensor-type-ch2" << 8 << "unknown(8)" << false;
    QTest::newRow("random number unsigned") << "random-id" << 0xFFFF << "65535" << true;
    QTest::newRow("station") << "station-address" << 17 << "17" << true;
}

void TstRegisterTable::valueText() {
    QFETCH(QString, name);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(bool, number);
    const RegisterEntry& r = reg(name.toLatin1().constData());
    const RegisterValue value = decodeRegister(r, std::uint16_t(raw));
    QCOMPARE(QString::fromStdString(value.text), text);
    QCOMPARE(value.number.has_value(), number);
    if (value.number)
        QCOMPARE(*value.number, text.toDouble());
    // Only the error value and an index outside the list are not known.
    QCOMPARE(value.known, text != "error" && !text.startsWith("unknown"));
}

void TstRegisterTable::parse_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raw"); // -1: refused
    QTest::addColumn<QString>("accepted");
    QTest::newRow("offset top") << "offset-ch1"
                                << "12.7" << 127 << "";
    QTest::newRow("offset bottom") << "offset-ch2"
                                   << "-12.8" << 0xFF80 << "";
    QTest::newRow("offset half to even") << "offset-ch1"
                                         << "0.25" << 2 << "";
    QTest::newRow("offset above") << "offset-ch1"
                                  << "12.8" << -1 << "-12.8 to 12.7";
    QTest::newRow("offset below") << "offset-ch1"
                                  << "-12.9" << -1 << "-12.8 to 12.7";
    QTest::newRow("offset not a number") << "offset-ch1"
                                         << "1,5" << -1 << "-12.8 to 12.7";
    QTest::newRow("station 1") << "station-address"
                               << "1" << 1 << "";
    QTest::newRow("station 247") << "station-address"
                                 << "247" << 247 << "";
    QTest::newRow("station 0") << "station-address"
                               << "0" << -1 << "1 to 247";
    QTest::newRow("station 248") << "station-address"
                                 << "248" << -1 << "1 to 247";
    QTest::newRow("station decimal") << "station-address"
                                     << "2.5" << -1 << "1 to 247";
    QTest::newRow("rate 115200") << "line-speed"
                                 << "115200" << 11 << "";
    QTest::newRow("rate 300") << "line-speed"
                              << "300" << 0 << "";
    QTest::newRow("rate 56000") << "line-speed"
                                << "56000" << 9 << "";
    QTest::newRow("rate 43000 refused") << "line-speed"
                                        << "43000" << -1 << "38400 56000";
    QTest::newRow("rate off the list") << "line-speed"
                                       << "14400" << -1 << "300 600";
    QTest::newRow("stop 1.5") << "stop-bits"
                              << "1.5" << 1 << "";
    QTest::newRow("stop 2.0") << "stop-bits"
                              << "2.0" << 2 << "";
    QTest::newRow("stop 3") << "stop-bits"
                            << "3" << -1 << "1 1.5 2";
    QTest::newRow("parity odd") << "parity"
                                << "odd" << 1 << "";
    QTest::newRow("parity EVEN") << "parity"
                                 << "EVEN" << 2 << "";
    QTest::newRow("parity mark") << "parity"
                                 << "mark" << -1 << "none odd even";
    QTest::newRow("type K") << "sensor-type-ch1"
                            << "K" << 0 << "";
    QTest::newRow("type n") << "sensor-type-ch2"
                            << "n" << 7 << "";
    QTest::newRow("type X") << "sensor-type-ch1"
                            << "X" << -1 << "K J R S T E B N";
    QTest::newRow("setting mode") << "setting-mode"
                                  << "1" << 1 << "";
    QTest::newRow("setting mode 0") << "setting-mode"
                                    << "0" << -1 << "accepted 1";
    QTest::newRow("read only") << "temp-ch1"
                               << "20" << -1 << "read only";
    QTest::newRow("random number read only") << "random-id"
                                             << "1" << -1 << "read only";
}

void TstRegisterTable::parse() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, raw);
    QFETCH(QString, accepted);
    const RegisterEntry& r = reg(name.toLatin1().constData());
    const auto result = encodeRegister(r, text.toStdString());
    if (raw >= 0) {
        QVERIFY(std::holds_alternative<std::uint16_t>(result));
        QCOMPARE(int(std::get<std::uint16_t>(result)), raw);
        return;
    }
    QVERIFY(std::holds_alternative<std::string>(result));
    const QString message = QString::fromStdString(std::get<std::string>(result));
    // The message names the value, its register and what is accepted.
    QVERIFY2(message.contains(name + "=" + text), qPrintable(message));
    QVERIFY2(message.contains(QString("register 0x%1").arg(r.address, 4, 16, QChar('0')),
                              Qt::CaseInsensitive),
             qPrintable(message));
    QVERIFY2(message.contains(accepted), qPrintable(message));
}

QTEST_GUILESS_MAIN(TstRegisterTable)
#include "tst_registertable.moc"
