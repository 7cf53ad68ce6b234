#include "device/replymatch.h"
#include "modbus/framecodec.h"

#include <QtTest>

namespace {

// Hex text; a final "CRC" stands for the CRC of the bytes before it.
ByteFrame bytesOf(const QString& text) {
    const std::string t = text.toStdString();
    if (t.empty())
        return {};
    if (t.ends_with(" CRC"))
        return completeRequest(t.substr(0, t.size() - 4)).value_or(ByteFrame{});
    return GetByteArrForHexString(t, " ").value_or(ByteFrame{});
}

} // namespace

class tst_ReplyMatch : public QObject {
    Q_OBJECT
private slots:
    void outstanding_data();
    void outstanding();
    void answers_data();
    void answers();
};

void tst_ReplyMatch::outstanding_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("station"); // -1: no read
    QTest::addColumn<int>("registers");

    QTest::newRow("CH1 at station 1") << "01 03 00 28 00 01 04 02" << 1 << 1;
    QTest::newRow("both temperatures at address 0") << "00 03 00 28 00 02 CRC" << 0 << 2;
    QTest::newRow("search probe") << "00 03 00 00 00 05 84 18" << 0 << 5;
    QTest::newRow("without its CRC") << "2C 03 02 58 00 02" << 0x2C << 2;
    QTest::newRow("write one") << "01 06 00 03 00 05 B9 C9" << -1 << 0;
    QTest::newRow("write many") << "01 10 01 F4 00 02 04 00 0F FF FB C0 F8" << -1 << 0;
    QTest::newRow("cut short") << "01 03 00 28 00" << -1 << 0;
    QTest::newRow("empty") << "" << -1 << 0;
}

void tst_ReplyMatch::outstanding() {
    QFETCH(QString, request);
    QFETCH(int, station);
    QFETCH(int, registers);
    const auto read = outstandingRead(bytesOf(request));
    QCOMPARE(read.has_value(), station >= 0);
    if (read) {
        QCOMPARE(int(read->station), station);
        QCOMPARE(int(read->registers), registers);
    }
}

void tst_ReplyMatch::answers_data() {
    QTest::addColumn<int>("station"); // of the outstanding read
    QTest::addColumn<int>("registers");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("answers");

    QTest::newRow("same station, one register") << 1 << 1 << "01 03 02 00 FD 79 C5" << true;
    QTest::newRow("same station, two registers") << 1 << 2 << "01 03 04 00 FD 00 F8 CRC" << true;
    QTest::newRow("another station") << 1 << 1 << "07 03 02 00 FD CRC" << false;
    QTest::newRow("station 0 from a read to station 5") << 5 << 1 << "00 03 02 00 FD CRC" << false;
    QTest::newRow("address 0 accepts station 7") << 0 << 1 << "07 03 02 00 FD CRC" << true;
    QTest::newRow("address 0 accepts station 0") << 0 << 1 << "00 03 02 00 FD CRC" << true;
    QTest::newRow("probe reply") << 0 << 5 << "01 03 0A 00 01 00 00 00 05 00 00 00 00 CRC" << true;
    QTest::newRow("fewer registers than read") << 1 << 2 << "01 03 02 00 FD 79 C5" << false;
    QTest::newRow("more registers than read") << 1 << 1 << "01 03 04 00 FD 00 F8 CRC" << false;
    QTest::newRow("write echo 06") << 1 << 1 << "01 06 00 28 00 01 CRC" << false;
    QTest::newRow("write echo 16") << 1 << 2 << "01 10 02 58 00 02 CRC" << false;
    QTest::newRow("exception") << 1 << 1 << "01 83 02 CRC" << false;
    QTest::newRow("function 04") << 1 << 1 << "01 04 02 00 FD CRC" << false;
    QTest::newRow("byte left after the registers") << 1 << 1 << "01 03 02 00 FD 00 CRC" << false;
    QTest::newRow("count without its registers") << 1 << 2 << "01 03 04 CRC" << false;
    QTest::newRow("wrong CRC") << 1 << 1 << "01 03 02 00 FD 79 C4" << false;
    QTest::newRow("cut short") << 1 << 1 << "01 03 02 00" << false;
    QTest::newRow("empty") << 1 << 1 << "" << false;
}

void tst_ReplyMatch::answers() {
    QFETCH(int, station);
    QFETCH(int, registers);
    QFETCH(QString, frame);
    QFETCH(bool, answers);
    const OutstandingRead read{std::uint8_t(station), std::uint16_t(registers)};
    QCOMPARE(answersRead(read, bytesOf(frame)), answers);
}

QTEST_APPLESS_MAIN(tst_ReplyMatch)
#include "tst_replymatch.moc"
