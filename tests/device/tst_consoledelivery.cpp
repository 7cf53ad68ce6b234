// What the console logs and decodes of the bytes one reply wait collected.
#include "device/consoledelivery.h"

#include <QtTest>

namespace {

// Hex text of frames joined by "+"; a final "CRC" in a frame stands for its CRC.
ByteFrame delivery(const QString& text) {
    ByteFrame all;
    for (const QString& part : text.split('+', Qt::SkipEmptyParts)) {
        const std::string t = part.trimmed().toStdString();
        const auto bytes = t.ends_with(" CRC") ? completeRequest(t.substr(0, t.size() - 4))
                                               : GetByteArrForHexString(t, " ");
        all.insert(all.end(), bytes->begin(), bytes->end());
    }
    return all;
}

} // namespace

class tst_ConsoleDelivery : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

void tst_ConsoleDelivery::read_data() {
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("station"); // of the outstanding read; -1: none (after a write)
    QTest::addColumn<int>("registers");
    QTest::addColumn<int>("frames"); // 0: no good frame
    QTest::addColumn<int>("answer"); // index of the frame decoded; -1: none

    QTest::newRow("the reply") << "01 03 02 00 FD 79 C5" << 1 << 1 << 1 << 0;
    QTest::newRow("a write's echo waits for nothing")
        << "01 06 00 03 00 05 B9 C9" << -1 << 0 << 1 << -1;
    QTest::newRow("reply after the echo of a write")
        << "01 06 00 03 00 05 B9 C9 + 01 03 02 00 FD 79 C5" << 1 << 1 << 2 << 1;
    QTest::newRow("the last of two answers")
        << "01 03 02 00 01 CRC + 01 03 02 00 FD 79 C5" << 1 << 1 << 2 << 1;
    QTest::newRow("the answer before a stranger's reply")
        << "01 03 02 00 FD 79 C5 + 07 03 02 00 01 CRC" << 1 << 1 << 2 << 0;
    QTest::newRow("an exception answers no read") << "01 83 02 CRC" << 1 << 1 << 1 << -1;
    // One frame whose CRC holds is taken whole, whatever its function.
    QTest::newRow("one frame of another function") << "01 04 02 00 FD CRC" << 1 << 1 << 1 << -1;
    QTest::newRow("bad CRC") << "01 03 02 00 FD 79 C4" << 1 << 1 << 0 << -1;
    QTest::newRow("trailing garbage") << "01 03 02 00 FD 79 C5 + 55 AA" << 1 << 1 << 0 << -1;
}

void tst_ConsoleDelivery::read() {
    QFETCH(QString, bytes);
    QFETCH(int, station);
    QFETCH(int, registers);
    QFETCH(int, frames);
    QFETCH(int, answer);
    std::optional<OutstandingRead> read;
    if (station >= 0)
        read = OutstandingRead{std::uint8_t(station), std::uint16_t(registers)};
    const ByteFrame in = delivery(bytes);
    const ConsoleDelivery got = readDelivery(in, read);
    QCOMPARE(int(got.frames.size()), frames);
    QCOMPARE(got.answer ? int(*got.answer) : -1, answer);
    // Every byte is in the frames, in order.
    if (frames > 0) {
        ByteFrame joined;
        for (const ByteFrame& f : got.frames)
            joined.insert(joined.end(), f.begin(), f.end());
        QCOMPARE(joined, in);
    }
}

QTEST_APPLESS_MAIN(tst_ConsoleDelivery)
#include "tst_consoledelivery.moc"
