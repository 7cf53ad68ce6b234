// Read spans: the registers a reading asks for, in as few requests as the map allows.
#include "master/registernames.h"

#include <QTest>

namespace {

// Looks a register up by name and stops the test program on an unknown one, so a misspelt row
// cannot end in a null pointer.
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
    void spans_data();
    void spans();
};

void TstRegisterNames::spans_data() {
    QTest::addColumn<QStringList>("names");
    // Spans come in ascending order of address, whatever the order of the names. temp-ch1 is
    // register 40 (0x0028) and temp-ch2 is 41, so the pair is "40:2".
    QTest::addColumn<QStringList>("spans"); // "first:count"
    QTest::newRow("both temperatures in one")
        << QStringList{"temp-ch2", "temp-ch1"} << QStringList{"40:2"};
    QTest::newRow("apart") << QStringList{"temp-ch1", "board-temp"} << QStringList{"5:1", "40:1"};
    QTest::newRow("stop bits and parity")
        << QStringList{"parity", "stop-bits"} << QStringList{"8:2"};
    // Registers 1 and 3 are not joined into 1:3, as that would also read register 2, which was not
    // asked for.
    QTest::newRow("gap in the map")
        << QStringList{"station-address", "line-speed"} << QStringList{"1:1", "3:1"};
    QTest::newRow("twice is once")
        << QStringList{"offset-ch1", "offset-ch1"} << QStringList{"500:1"};
    QTest::newRow("write only is not read") << QStringList{"setting-mode"} << QStringList{};
    QStringList all;
    // The size is passed along with the pointer, so the name need not end in a zero byte.
    for (const RegisterName& r : registerNames())
        all << QString::fromLatin1(r.name.data(), qsizetype(r.name.size()));
    // Twelve registers in eight requests; setting-mode is among the names but in no span.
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
