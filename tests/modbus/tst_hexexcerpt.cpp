// A frame written for people: whole up to the bound, its head and the count of the rest beyond.
#include "modbus/hexexcerpt.h"

#include <QTest>

// Each row gives a frame size and a bound, and excerpt() builds the frame from them and compares
// the whole text.
class tst_HexExcerpt : public QObject {
    Q_OBJECT
private slots:
    void excerpt_data();
    void excerpt();
};

void tst_HexExcerpt::excerpt_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << 0 << 64 << "";
    QTest::newRow("short, whole") << 3 << 64 << "00 01 02";
    // Must hold the same counting bytes that excerpt() fills in, since the expected text is the
    // plain dump of this frame.
    ByteFrame bound(64);
    for (std::size_t i = 0; i < bound.size(); ++i)
        bound[i] = std::uint8_t(i);
    QTest::newRow("exactly the bound, whole")
        << 64 << 64 << QString::fromStdString(GetHEXString(bound));
    QTest::newRow("one beyond") << 5 << 4 << "00 01 02 03 (1 more byte)";
    QTest::newRow("many beyond") << 4 * 1024 * 1024 << 2 << "00 01 (4194302 more bytes)";
    QTest::newRow("none shown") << 2 << 0 << "(2 more bytes)";
}

void tst_HexExcerpt::excerpt() {
    QFETCH(int, size);
    QFETCH(int, shown);
    QFETCH(QString, text);
    ByteFrame bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i);
    const auto got = hexExcerpt(bytes, std::size_t(shown));
    QCOMPARE(QString::fromStdString(got), text);
    // Room for three characters per shown byte plus the count: the 4 MiB row gives 6 + 20 = 26,
    // within 2 * 3 + 24 = 30.
    QVERIFY(got.size() <= std::size_t(shown) * 3 + 24);
}

QTEST_APPLESS_MAIN(tst_HexExcerpt)
#include "tst_hexexcerpt.moc"
