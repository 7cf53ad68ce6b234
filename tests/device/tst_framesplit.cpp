/*
 * Checks how a run of received bytes is cut into Modbus frames. Rows are written as hex text with
 * "+" between frames; helpers turn them into bytes, and both the result and the expectation are
 * printed by the same hex formatter before they are compared. splitFrames() must account for the
 * whole delivery or give nothing, while frameLengthAt() is tested alone on the first bytes of a
 * frame.
 */
#include "device/framesplit.h"
#include "modbus/framecodec.h"

#include <QtTest>

namespace {

// Bytes of one frame in hex text; a final "CRC" stands for the CRC of the bytes before it.
ByteFrame frameBytes(const QString& text) {
    const std::string t = text.trimmed().toStdString();
    if (t.empty())
        return {};
    // The four characters cut off are the blank and "CRC"; completeRequest() then appends the
    // computed checksum. Text that cannot be converted gives an empty frame instead of stopping
    // the test.
    if (t.ends_with(" CRC"))
        return completeRequest(t.substr(0, t.size() - 4)).value_or(ByteFrame{});
    return GetByteArrForHexString(t, " ").value_or(ByteFrame{});
}

// Frames joined by "+" into one delivery.
ByteFrame delivery(const QString& text) {
    ByteFrame all;
    // Skipping empty parts makes an empty text an empty delivery.
    for (const QString& part : text.split('+', Qt::SkipEmptyParts)) {
        const ByteFrame bytes = frameBytes(part);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

// The frames as hex text joined by " | ", or "none".
QString describe(const std::optional<std::vector<ByteFrame>>& frames) {
    if (!frames)
        return QStringLiteral("none");
    QStringList parts;
    for (const ByteFrame& f : *frames)
        parts << QString::fromStdString(GetHEXString(f));
    return parts.join(QStringLiteral(" | "));
}

// Brings a row's expectation into the form describe() gives, so blanks around "+" do not matter.
// "none" passes through unchanged, matching what describe() says for no result.
QString expected(const QString& text) {
    if (text == QStringLiteral("none"))
        return text;
    QStringList parts;
    for (const QString& part : text.split('+'))
        parts << QString::fromStdString(GetHEXString(frameBytes(part)));
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class tst_FrameSplit : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void lengthAt_data();
    void lengthAt();
};

void tst_FrameSplit::split_data() {
    QTest::addColumn<QString>("delivery"); // frames joined by "+"
    QTest::addColumn<QString>("frames");   // the split, frames joined by "+", or "none"

    // Takes QString so that rows can pass plain literals as well as joined texts.
    auto row = [](const char* name, const QString& in, const QString& out) {
        QTest::newRow(name) << in << out;
    };
    const char* temp = "01 03 02 00 FD 79 C5";
    const char* both = "01 03 04 00 FD 00 F8 CRC";
    const char* echo06 = "01 06 00 03 00 05 B9 C9";
    const char* echo16 = "01 10 02 58 00 02 CRC";
    const char* exception = "01 83 02 CRC";
    // The count 0A covers ten data bytes, so the frame has 3 + 10 + 2 = 15 bytes.
    const char* probe = "01 03 0A 00 01 00 00 00 05 00 00 00 00 CRC";

    // One good frame is itself.
    row("read reply", temp, temp);
    row("write echo 06", echo06, echo06);
    row("write echo 16", echo16, echo16);
    row("exception", exception, exception);
    row("exception to a write of many", "01 90 03 CRC", "01 90 03 CRC");
    // A count of zero is still a good frame, of 5 bytes.
    row("read reply without registers", "01 03 00 CRC", "01 03 00 CRC");
    row("probe reply", probe, probe);
    {
        // The count byte can say at most FF: 255 data bytes, 00 to FE here, make a frame of 3 +
        // 255 + 2 = 260 bytes.
        QString big = QStringLiteral("01 03 FF");
        for (int i = 0; i < 255; ++i)
            big += QStringLiteral(" %1").arg(i, 2, 16, QChar('0')).toUpper();
        big += QStringLiteral(" CRC");
        QTest::newRow("longest read reply") << big << big;
    }
    // Merged frames, each by its own length.
    row("two read replies", "01 03 02 00 FD 79 C5 + 01 03 02 F8 00 FB 84",
        "01 03 02 00 FD 79 C5 + 01 03 02 F8 00 FB 84");
    row("read reply and write echo", QString(temp) + " + " + echo06,
        QString(temp) + " + " + echo06);
    // Three kinds of length in a row, 8 + 9 + 5 bytes: a wrong length for one would misplace the
    // start of the next.
    row("echo, read reply, exception", QString(echo06) + "+" + both + "+" + exception,
        QString(echo06) + "+" + both + "+" + exception);
    row("exception then read reply", QString(exception) + "+" + temp,
        QString(exception) + "+" + temp);
    row("two stations", "07 03 02 00 01 CRC + 01 03 02 00 02 CRC",
        "07 03 02 00 01 CRC + 01 03 02 00 02 CRC");
    // Anything else is no sequence of frames.
    row("empty", "", "none");
    row("one byte", "01", "none");
    row("two bytes", "01 03", "none");
    row("wrong CRC", "01 03 02 00 FD 79 C4", "none");
    row("trailing garbage", QString(temp) + " + 00", "none");
    row("trailing garbage after two", QString(temp) + "+" + temp + "+ 55 AA", "none");
    row("read reply cut short", "01 03 02 00 FD 79", "none");
    // The count 08 asks for 13 bytes where 7 are present.
    row("count beyond the bytes", "01 03 08 00 FD CRC", "none");
    // The CRC is right for all 7 bytes, but the count 01 puts the frame's end after 6.
    row("count shorter than the bytes", "01 03 01 00 FD CRC", "none");
    // A good first frame is not returned by itself: one bad frame voids the whole split.
    row("second frame with a wrong CRC", QString(temp) + " + 01 03 02 F8 00 FB 85", "none");
    row("second frame cut short", QString(temp) + " + 01 06 00 03 00 05 B9", "none");
    // The CRC holds, but function 04 has no known length here, so the end of the frame cannot be
    // told.
    row("unknown function", "01 04 02 00 FD CRC", "none");
    // FF is taken for the station and 01 for the function, which has no known length either.
    row("garbage before a frame", QString("FF + ") + temp, "none");
    row("write echo with a wrong CRC", "01 06 00 03 00 05 B9 C8", "none");
}

void tst_FrameSplit::split() {
    QFETCH(QString, delivery);
    QFETCH(QString, frames);
    // The fetched column hides the helper of the same name, hence the "::".
    const ByteFrame bytes = ::delivery(delivery);
    QCOMPARE(describe(splitFrames(bytes)), expected(frames));
}

void tst_FrameSplit::lengthAt_data() {
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length"); // -1: none

    QTest::newRow("read reply") << "01 03 02 00 FD 79 C5" << 0 << 7;
    // The length comes from the header alone: function 06 means 8 bytes although only two are
    // there. Whether the bytes suffice is for the caller to check.
    QTest::newRow("second frame's header") << "01 03 02 00 FD 79 C5 07 06" << 7 << 8;
    QTest::newRow("exception") << "01 83" << 0 << 5;
    QTest::newRow("write many") << "01 10" << 0 << 8;
    // A read reply's length is 5 plus its third byte, so without that byte there is none.
    QTest::newRow("read without its count") << "01 03" << 0 << -1;
    QTest::newRow("one byte left") << "01 03 02 00 FD 79 C5 01" << 7 << -1;
    // An offset beyond the data must give no length rather than read outside it.
    QTest::newRow("offset past the end") << "01 03 02" << 5 << -1;
    QTest::newRow("unknown function") << "01 01 02" << 0 << -1;
}

void tst_FrameSplit::lengthAt() {
    QFETCH(QString, bytes);
    QFETCH(int, offset);
    QFETCH(int, length);
    const auto got = frameLengthAt(frameBytes(bytes), std::size_t(offset));
    QCOMPARE(got ? int(*got) : -1, length);
}

QTEST_APPLESS_MAIN(tst_FrameSplit)
#include "tst_framesplit.moc"
