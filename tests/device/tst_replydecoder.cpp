#include "device/pendingkind.h"
#include "device/replydecoder.h"
#include "modbus/framecodec.h"

#include <QtTest>

namespace {

// Reply text; a final "CRC" stands for the two CRC bytes of the bytes before it.
ByteFrame replyBytes(const QString& text) {
    std::string t = text.toStdString();
    if (t.empty())
        return {};
    if (t.ends_with(" CRC")) {
        const auto frame = completeRequest(t.substr(0, t.size() - 4));
        return frame.value_or(ByteFrame{});
    }
    return GetByteArrForHexString(t, " ").value_or(ByteFrame{});
}

// "CH1=25.3" for a text, "bt#8" for a selection, in order, joined by "|".
QString describe(const std::vector<FieldUpdate>& updates) {
    QStringList parts;
    for (const auto& u : updates) {
        const QString name = QString::fromLatin1(u.control.data(), qsizetype(u.control.size()));
        if (u.text && !u.select)
            parts << name + '=' + QString::fromStdString(*u.text);
        else if (u.select && !u.text)
            parts << name + '#' + QString::number(*u.select);
        else
            parts << name + "?malformed";
    }
    return parts.join('|');
}

} // namespace

class tst_ReplyDecoder : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
};

void tst_ReplyDecoder::decode_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<float>("before"); // DecodedValue before the reply
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("updates");
    QTest::addColumn<float>("after"); // DecodedValue after it

    auto row = [](const char* name, int kind, const char* reply, float before, char sep,
                  const char* updates, float after) {
        QTest::newRow(name) << kind << reply << before << sep << updates << after;
    };
    // Temperatures, with the error mark -2048.
    row("CH1 25.3", KindTempCh1, "01 03 02 00 FD 79 C5", 0, '.', "CH1=25.3", 253);
    row("CH1 error mark", KindTempCh1, "01 03 02 F8 00 FB 84", 0, '.', "CH1=错误", -2048);
    row("CH2 -0.1", KindTempCh2, "01 03 02 FF FF CRC", 0, '.', "CH2=-0.1", -1);
    row("both temperatures", KindTempBoth, "01 03 04 00 FD 00 F8 CRC", 0, '.', "CH1=25.3|CH2=24.8",
        248);
    row("both, first in error", KindTempBoth, "01 03 04 F8 00 00 F8 CRC", 0, '.',
        "CH1=错误|CH2=24.8", 248);
    row("board temperature", KindBoardTemp, "01 03 02 01 2D CRC", 0, '.', "NtcTemp=30.1", 301);
    row("board temperature error", KindBoardTemp, "01 03 02 F8 00 CRC", 0, '.', "NtcTemp=错误",
        -2048);
    row("CH1 with comma", KindTempCh1, "01 03 02 00 FD CRC", 0, ',', "CH1=25,3", 253);
    // Offsets: signed, no error test.
    row("offset -204.8 is no error", KindOffsetCh1, "01 03 02 F8 00 FB 84", 0, '.', "just1=-204.8",
        -2048);
    row("offset CH2 smallest", KindOffsetCh2, "01 03 02 80 00 CRC", 0, '.', "just2=-3276.8",
        -32768);
    row("offset CH1 largest", KindOffsetCh1, "01 03 02 7F FF CRC", 0, '.', "just1=3276.7", 32767);
    row("both offsets", KindOffsetBoth, "01 03 04 00 FD FF FB 6B B0", 0, '.',
        "just1=25.3|just2=-0.5", -5);
    row("both offsets with comma", KindOffsetBoth, "01 03 04 00 FD FF FB 6B B0", 0, ',',
        "just1=25,3|just2=-0,5", -5);
    // Unsigned.
    row("station address 300", KindStationAddress, "01 03 02 01 2C B8 09", 77, '.',
        "fhGPRSaddr=300", 77);
    row("random number above 32767", KindRandomId, "01 03 02 AB CD CRC", 0, '.', "random_ID=43981",
        0);
    // Indexes.
    row("line speed 8 is passed on", KindLineSpeed, "01 03 02 00 08 CRC", 0, '.', "bt#8", 0);
    row("line speed reads the low byte only", KindLineSpeed, "01 03 02 01 05 CRC", 0, '.', "bt#5",
        0);
    row("line speed past the list", KindLineSpeed, "01 03 02 00 0C CRC", 0, '.', "", 0);
    row("type CH1 N", KindSensorTypeCh1, "01 03 02 00 07 CRC", 0, '.', "Array_type_CH1#7", 0);
    row("type CH1 past the list", KindSensorTypeCh1, "01 03 02 00 08 CRC", 0, '.', "", 0);
    row("type CH1 uses both bytes", KindSensorTypeCh1, "01 03 02 01 00 CRC", 0, '.', "", 0);
    row("type CH2 S", KindSensorTypeCh2, "01 03 02 00 03 CRC", 0, '.', "Array_type_CH2#3", 0);
    row("both types read the low bytes", KindSensorTypeBoth, "01 03 04 01 02 FF 05 CRC", 0, '.',
        "Array_type_CH1#2|Array_type_CH2#5", 0);
    row("both types, first past the list", KindSensorTypeBoth, "01 03 04 00 09 00 01 CRC", 0, '.',
        "Array_type_CH2#1", 0);
    row("stop bits 5 selects nothing", KindStopBits, "01 03 02 00 05 CRC", 0, '.', "", 0);
    row("stop bits 2.0", KindStopBits, "01 03 02 00 02 CRC", 0, '.', "usart_stop#2", 0);
    row("parity ODD", KindParity, "01 03 02 00 01 CRC", 0, '.', "usart_PS#1", 0);
    // Only logged.
    row("write echo", KindNone, "01 06 00 03 00 05 B9 C9", 12, '.', "", 12);
    row("during a search", KindSearch, "00 03 0A 00 01 00 00 00 05 00 00 00 00 CRC", 12, '.', "",
        12);
    row("a kind without a decode", 7, "01 03 02 00 FD CRC", 12, '.', "", 12);
    // Register bytes come only from before the CRC.
    row("5-byte frame under both temperatures", KindTempBoth, "01 03 00 CRC", 99, '.', "", 99);
    row("second register missing", KindTempBoth, "01 03 02 00 FD CRC", 99, '.', "CH1=25.3", 253);
    row("second offset missing keeps the first value", KindOffsetBoth, "01 03 02 00 FD CRC", 99,
        '.', "just1=25.3", 253);
    row("second type on the CRC", KindSensorTypeBoth, "01 03 02 00 04 CRC", 0, '.',
        "Array_type_CH1#4", 0);
    row("line speed on the CRC", KindLineSpeed, "01 03 00 CRC", 0, '.', "", 0);
    row("station address on the CRC", KindStationAddress, "01 03 00 CRC", 0, '.', "", 0);
    row("empty", KindTempCh1, "", 5, '.', "", 5);
    row("one byte", KindTempBoth, "01", 5, '.', "", 5);
    // Exception replies carry no registers.
    row("exception reply", KindTempCh1, "01 83 02 CRC", 5, '.', "", 5);
    row("exception reply with data bytes", KindTempCh1, "01 83 02 00 FD CRC", 5, '.', "", 5);
    row("exception to a write of types", KindSensorTypeBoth, "01 90 02 00 01 00 02 CRC", 5, '.', "",
        5);
}

void tst_ReplyDecoder::decode() {
    QFETCH(int, kind);
    QFETCH(QString, reply);
    QFETCH(float, before);
    QFETCH(char, separator);
    QFETCH(QString, updates);
    QFETCH(float, after);

    const ByteFrame bytes = replyBytes(reply);
    QCOMPARE(bytes.empty(), reply.isEmpty());
    const DecodeResult result = decodeReply(kind, bytes, before, separator);
    QCOMPARE(describe(result.updates), updates);
    QCOMPARE(result.decodedValue, after);
}

QTEST_APPLESS_MAIN(tst_ReplyDecoder)
#include "tst_replydecoder.moc"
