// Register names: value text in the window's units, values the user may write, read spans.
#include "master/registernames.h"

#include <QTest>

namespace {

const RegisterName& reg(const char* name) {
    const RegisterName* found = findRegisterName(name);
    if (!found)
        qFatal("no register %s", name);
    return *found;
}

} // namespace

class TstRegisterNames : public QObject {
    Q_OBJECT
private slots:
    void table();
    void valueText_data();
    void valueText();
    void parse_data();
    void parse();
    void spans_data();
    void spans();
};

void TstRegisterNames::table() {
    QCOMPARE(registerNames().size(), std::size_t{13});
    QVERIFY(!findRegisterName("temp-ch3"));
    QVERIFY(!reg("setting-mode").readable);
    QVERIFY(reg("setting-mode").writable);
    for (const char* readOnly : {"temp-ch1", "temp-ch2", "board-temp", "random-id"})
        QVERIFY(!reg(readOnly).writable);
}

void TstRegisterNames::valueText_data() {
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

void TstRegisterNames::valueText() {
    QFETCH(QString, name);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(bool, number);
    const RegisterName& r = reg(name.toLatin1().constData());
    QCOMPARE(QString::fromStdString(registerValueText(r, std::uint16_t(raw))), text);
    QCOMPARE(registerValueIsNumber(r, std::uint16_t(raw)), number);
}

void TstRegisterNames::parse_data() {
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

void TstRegisterNames::parse() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, raw);
    QFETCH(QString, accepted);
    const RegisterName& r = reg(name.toLatin1().constData());
    const auto result = parseRegisterValue(r, text.toStdString());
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

void TstRegisterNames::spans_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("spans"); // "first:count"
    QTest::newRow("both temperatures in one")
        << QStringList{"temp-ch2", "temp-ch1"} << QStringList{"40:2"};
    QTest::newRow("apart") << QStringList{"temp-ch1", "board-temp"} << QStringList{"5:1", "40:1"};
    QTest::newRow("stop bits and parity")
        << QStringList{"parity", "stop-bits"} << QStringList{"8:2"};
    QTest::newRow("gap in the map")
        << QStringList{"station-address", "line-speed"} << QStringList{"1:1", "3:1"};
    QTest::newRow("twice is once")
        << QStringList{"offset-ch1", "offset-ch1"} << QStringList{"500:1"};
    QTest::newRow("write only is not read") << QStringList{"setting-mode"} << QStringList{};
    QStringList all;
    for (const RegisterName& r : registerNames())
        all << QString::fromLatin1(r.name.data(), qsizetype(r.name.size()));
    QTest::newRow("all") << all << QStringList{"1:1",  "3:1",  "5:1",   "8:2",
                                               "33:1", "40:2", "500:2", "600:2"};
}

void TstRegisterNames::spans() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, spans);
    std::vector<const RegisterName*> wanted;
    for (const QString& n : names)
        wanted.push_back(&reg(n.toLatin1().constData()));
    QStringList got;
    for (const ReadSpan& span : readSpans(wanted))
        got << QString("%1:%2").arg(span.first).arg(span.registers.size());
    QCOMPARE(got, spans);
}

QTEST_GUILESS_MAIN(TstRegisterNames)
#include "tst_registernames.moc"
