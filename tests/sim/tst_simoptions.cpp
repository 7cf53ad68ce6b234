// mk64d-sim's command line: faults of the whole line and of one module.
#include "sim/simoptions.h"

#include <QTest>

namespace {

// What the faults of the module at `address` refuse: "exception N" for every request,
// "write REG N" for writes of one register, "-" for nothing.
QString refusal(const SimOptions& options, int address) {
    const SimFaults faults = options.faultsOf(address);
    // The parts come in a fixed order, exception, write, slow, whatever order the faults were
    // given in, and the expected strings depend on it: "slow:20" followed by
    // "refuse-write:501:2@3" reads back as "write 501 2, slow 20".
    QStringList parts;
    if (faults.exception)
        parts << "exception " + QString::number(*faults.exception);
    if (faults.refusedWrite)
        parts
            << QString("write %1 %2").arg(faults.refusedWrite->reg).arg(faults.refusedWrite->code);
    if (faults.slowMs)
        parts << "slow " + QString::number(*faults.slowMs);
    return parts.isEmpty() ? "-" : parts.join(", ");
}

} // namespace

// Qt Test runs stationFaults once for each row of stationFaults_data and pairs the two by name, so
// a renamed slot loses its rows.
class TstSimOptions : public QObject {
    Q_OBJECT
private slots:
    void stationFaults_data();
    void stationFaults();
};

// `modules` lists what stations 3, 4 and 5 refuse; `error` names what a refused line mentions.
void TstSimOptions::stationFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QString>("error");

    const QStringList line{"--address", "3", "--address", "4", "--address", "5"};
    QTest::newRow("every module") << line + QStringList{"--fault", "exception"}
                                  << QStringList{"exception 4", "exception 4", "exception 4"} << "";
    QTest::newRow("one module") << line + QStringList{"--fault", "exception:6@4"}
                                << QStringList{"-", "exception 6", "-"} << "";
    // The fault names station 5 before any --address has been read, so a station can be judged
    // only against the whole line. With no code given, the refused write answers 4.
    QTest::newRow("given before its address") << QStringList{"--fault=refuse-write:600@5"} + line
                                              << QStringList{"-", "-", "write 600 4"} << "";
    QTest::newRow("on top of the line's")
        << line + QStringList{"--fault", "slow:20", "--fault", "refuse-write:501:2@3"}
        << QStringList{"write 501 2, slow 20", "slow 20", "slow 20"} << "";
    // Station 3 keeps 90 although the line's 20 comes later: the narrower fault wins, not the last
    // one.
    QTest::newRow("its own wins over the line's")
        << line + QStringList{"--fault", "slow:90@3", "--fault", "slow:20"}
        << QStringList{"slow 90", "slow 20", "slow 20"} << "";
    // Without --address the module sits at station 1, which the loop in stationFaults skips, so
    // the list is empty and station 1 is checked by itself.
    QTest::newRow("the only module, by default address")
        << QStringList{"--fault", "exception@1"} << QStringList{} << "";
    QTest::newRow("station not on the line") << line + QStringList{"--fault", "exception@6"}
                                             << QStringList{} << "no module at station 6";
    QTest::newRow("station 0") << line + QStringList{"--fault", "exception@0"} << QStringList{}
                               << "exception@0";
    QTest::newRow("station missing")
        << line + QStringList{"--fault", "exception@"} << QStringList{} << "exception@";
    QTest::newRow("bad fault for a station")
        << line + QStringList{"--fault", "refuse-write@3"} << QStringList{} << "refuse-write";
}

void TstSimOptions::stationFaults() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, modules);
    QFETCH(QString, error);

    std::vector<std::string> words;
    for (const QString& arg : args)
        words.push_back(arg.toStdString());
    std::string why;
    const auto options = SimOptions::parse(words, why);
    // Parsing has to fail in exactly the rows that name an error, so a bad line that gets accepted
    // fails here too.
    QCOMPARE(!options, !error.isEmpty());
    if (!options) {
        QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
        // For a refused line options is empty and must not be dereferenced below.
        return;
    }
    QStringList held;
    for (int address : options->addresses)
        if (address != 1)
            held << refusal(*options, address);
    QCOMPARE(held, modules);
    if (modules.isEmpty())
        QCOMPARE(refusal(*options, 1), QString("exception 4"));
}

QTEST_APPLESS_MAIN(TstSimOptions)
#include "tst_simoptions.moc"
