// How readings ended, in the words every summary, the CSV's status column and the trend's
// figures share: a table of readings -> one summary, and each reading's status.
#include "client/readingformat.h"
#include "client/readingtally.h"

#include <QTest>

class TstReadingTally : public QObject {
    Q_OBJECT
private slots:
    void summary_data();
    void summary();
    void countsByRegister();
};

namespace {

const RegisterName& reg(const char* name) {
    return *findRegisterName(name);
}

// A reading from a word: "ok" (both channels measured), "e1"/"e2" (channel 1 / both with the
// error value -2048), "off" (an offset of -204.8: a value, not an error), "board" (the board
// temperature's error value), or how the request ended: T time-out, B bad frame, X exception,
// G port gone, N not sent.
Reading readingOf(const QString& word) {
    Reading r;
    const auto answered = [&r](std::vector<std::pair<const char*, std::int16_t>> values) {
        r.ok = true;
        for (const auto& [name, tenths] : values)
            r.values.push_back({&reg(name), std::uint16_t(tenths)});
    };
    if (word == "ok")
        answered({{"temp-ch1", 253}, {"temp-ch2", 248}});
    else if (word == "e1")
        answered({{"temp-ch1", -2048}, {"temp-ch2", 248}});
    else if (word == "e2")
        answered({{"temp-ch1", -2048}, {"temp-ch2", -2048}});
    else if (word == "off")
        answered({{"offset-ch1", -2048}});
    else if (word == "board")
        answered({{"board-temp", -2048}});
    else
        r.failure.outcome = word == "T"   ? RequestOutcome::TimedOut
                            : word == "B" ? RequestOutcome::BadFrame
                            : word == "X" ? RequestOutcome::Exception
                            : word == "G" ? RequestOutcome::PortGone
                                          : RequestOutcome::NotSent;
    return r;
}

} // namespace

void TstReadingTally::summary_data() {
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("statuses"); // the CSV's status column, reading by reading
    QTest::newRow("none") << ""
                          << "0 readings, 0 ok"
                          << "";
    QTest::newRow("all measured") << "ok ok ok"
                                  << "3 readings, 3 ok"
                                  << "ok ok ok";
    QTest::newRow("an offset of -204.8 is a value") << "off ok"
                                                    << "2 readings, 2 ok"
                                                    << "ok ok";
    QTest::newRow("answered with a failed measurement is not ok")
        << "ok e1 ok e2"
        << "4 readings, 2 ok, 2 failed: 4 answered, 2 of them with a failed measurement (error), "
           "0 not answered"
        << "ok error ok error";
    QTest::newRow("the board temperature's error value")
        << "board"
        << "1 reading, 0 ok, 1 failed: 1 answered, 1 of them with a failed "
           "measurement (error), 0 not answered"
        << "error";
    QTest::newRow("not answered, by how the request ended")
        << "T ok B T X"
        << "5 readings, 1 ok, 4 failed: 1 answered, 4 not answered (1 exception, 2 time-out, "
           "1 bad-frame)"
        << "time-out ok bad-frame time-out exception";
    QTest::newRow("nothing answered") << "T T T"
                                      << "3 readings, 0 ok, 3 failed: 0 answered, 3 not answered "
                                         "(3 time-out)"
                                      << "time-out time-out time-out";
    QTest::newRow("all three kinds")
        << "ok e1 T ok G N"
        << "6 readings, 2 ok, 4 failed: 3 answered, 1 of them with a failed measurement (error), "
           "3 not answered (1 time-out, 1 port-gone, 1 not-sent)"
        << "ok error time-out ok port-gone not-sent";
}

void TstReadingTally::summary() {
    QFETCH(QString, readings);
    QFETCH(QString, summary);
    QFETCH(QString, statuses);
    ReadingTally tally;
    QStringList got;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    for (const QString& word : readings.split(' ', Qt::SkipEmptyParts)) {
        const Reading r = readingOf(word);
        tally.add(r);
        // The CSV line of the reading ends with the same status word.
        std::vector<const RegisterName*> registers;
        for (const auto& [name, raw] : r.values)
            registers.push_back(name);
        const QString line = readingLine(OutputFormat::Csv, registers, r, at);
        QCOMPARE(line.section(',', -1), readingStatus(r));
        // A failed measurement reads "error" in its value field too.
        if (readingStatus(r) == "error")
            QVERIFY2(line.contains(",error,"), qPrintable(line));
        got << readingStatus(r);
    }
    QCOMPARE(tally.summary(), summary);
    QCOMPARE(got.join(' '), statuses);
    QCOMPARE(tally.ok() + tally.failed(), tally.readings());
}

// serve counts a reading per register: an answered request gives one per value, a request
// not answered one per register it asked for.
void TstReadingTally::countsByRegister() {
    ReadingTally tally;
    tally.addAnswered(false);
    tally.addAnswered(true);
    tally.addNotAnswered(RequestOutcome::TimedOut, 2);
    tally.addNotAnswered(RequestOutcome::PortGone, 4);
    tally.addNotAnswered(RequestOutcome::TimedOut, 0);
    QCOMPARE(tally.summary(), QString("8 readings, 1 ok, 7 failed: 2 answered, 1 of them with a "
                                      "failed measurement (error), 6 not answered (2 time-out, 4 "
                                      "port-gone)"));
    QVERIFY(isFailedMeasurement(reg("temp-ch2"), 0xF800));
    QVERIFY(!isFailedMeasurement(reg("offset-ch2"), 0xF800));
    QVERIFY(!isFailedMeasurement(reg("temp-ch2"), 0xF801));
}

QTEST_GUILESS_MAIN(TstReadingTally)
#include "tst_readingtally.moc"
