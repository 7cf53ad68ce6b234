// Settings applied to simulated modules on one line, in virtual time: what is written, in which
// order, how each value is confirmed, and what a module that refuses, a new line speed, a taken
// address and Ctrl+C make of the report.
#include "client/configapply.h"
#include "device/registermap.h"
#include "master/modbusmaster.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include <QJsonArray>
#include <QTest>

namespace {

SettingWords wordsOf(std::initializer_list<std::pair<const char*, std::uint16_t>> list) {
    SettingWords words;
    for (const auto& [name, raw] : list)
        words[rowOf(*findRegister(name))] = raw;
    return words;
}

std::uint16_t held(const SimModule& module, std::uint16_t address) {
    return *module.readRegister(address);
}

struct Line {
    Line() : transport(clock), master(transport, clock, clock, {100, 0}) {
        transport.open();
        clock.advance(10);
    }

    // Runs the request to its end in virtual time, as the session does on the event loop.
    MasterResult run(const MasterRequest& request) {
        std::optional<MasterResult> result;
        const auto connection = QObject::connect(&master, &ModbusMaster::finished,
                                                 [&](const MasterResult& r) { result = r; });
        master.send(request);
        for (int ms = 0; !result && ms < 60000; ++ms)
            clock.advance(1);
        QObject::disconnect(connection);
        return result.value_or(MasterResult{});
    }

    ConfigApply apply(LineSettings start = {}) {
        return ConfigApply(
            {[this](const MasterRequest& r) { return run(r); }, [this] { return transport.line(); },
             [this](const LineSettings& l) { return transport.setLine(l); }},
            [this] { return ++interruptChecks > interruptAfter; }, start);
    }

    // Function-06 frames put on the line, as "register=value" in hex.
    QStringList writes() const {
        QStringList list;
        for (const auto& w : transport.writes)
            if (w.frame[1] == 0x06)
                list << QString("%1:%2=%3")
                            .arg(w.frame[0])
                            .arg((w.frame[2] << 8) | w.frame[3], 4, 16, QChar('0'))
                            .arg((w.frame[4] << 8) | w.frame[5]);
        return list;
    }

    VirtualClock clock;
    SimLineTransport transport;
    ModbusMaster master;
    int interruptChecks = 0;
    int interruptAfter = 1 << 30;
};

// A module refuses every request with exception 4 from its `n`th request heard on.
void refuseFrom(SimModule& module, int n) {
    module.setOnRequest([n, heard = 0](SimModule& m) mutable {
        if (++heard >= n)
            m.faults().exception = 4;
    });
}

const SettingWords document = wordsOf(
    {{"station-address", 1}, {"offset-ch1", 15}, {"sensor-type-ch1", 1}, {"sensor-type-ch2", 7}});

} // namespace

class TstConfigApply : public QObject {
    Q_OBJECT
private slots:
    void threeModules();
    void dryRunWritesNothing();
    void lineSpeedFollowed();
    void lostAfterTheWrite();
    void readdress_data();
    void readdress();
    void interruptedBetweenWrites();
    void readsWhatSaveKeeps();
};

// One module holds the document already, one differs, one refuses its second write.
void TstConfigApply::threeModules() {
    Line line;
    SimModule& same = line.transport.addModule(3);
    SimModule& other = line.transport.addModule(4);
    SimModule& refusing = line.transport.addModule(5);
    for (auto [reg, value] : {std::pair<std::uint16_t, std::uint16_t>{RegOffsetCh1, 15},
                              {RegSensorTypeCh1, 1},
                              {RegSensorTypeCh2, 7}})
        QCOMPARE(line.run(MasterRequest::writeRegister(3, reg, value)).outcome,
                 RequestOutcome::Answered);
    // Five reads of its settings, the first write and its read-back; the second write is
    // refused.
    refuseFrom(refusing, 8);
    line.transport.writes.clear();

    ConfigApply apply = line.apply();
    std::vector<ModuleReport> reports;
    QStringList found;
    for (int address : {3, 4, 5})
        reports.push_back(apply.apply(address, document, false, false, [&](const ConfigChange& c) {
            found << QString::number(address) + " " + c.text();
        }));
    QCOMPARE(reportLine(reports[0]), QString("station 3: unchanged"));
    QCOMPARE(reportLine(reports[1]), QString("station 4: applied offset-ch1=1.5, "
                                             "sensor-type-ch1=J, sensor-type-ch2=N"));
    // The document's station address is left alone for a line of modules.
    for (const ModuleReport& report : reports)
        QCOMPARE(report.skipped.size(), std::size_t{1});
    QCOMPARE(reportLine(reports[2]),
             QString("station 5: failed: sensor-type-ch1=J: the module refused it: exception 4 "
                     "(server device failure); applied before it: offset-ch1=1.5; not written: "
                     "sensor-type-ch2=N"));
    QCOMPARE(applyExitCode(reports, false), 1);
    // As data: each write of the refusing module with `write`'s own statuses.
    QStringList statuses;
    for (const auto& w : reportJson(reports[2]).value("writes").toArray())
        statuses << w.toObject().value("status").toString();
    QCOMPARE(statuses, QStringList({"confirmed", "refused", "not-sent"}));
    QCOMPARE(reportJson(reports[0]).value("status").toString(), QString("unchanged"));
    QCOMPARE(found, QStringList({"4 offset-ch1 0.0 -> 1.5", "4 sensor-type-ch1 K -> J",
                                 "4 sensor-type-ch2 K -> N", "5 offset-ch1 0.0 -> 1.5",
                                 "5 sensor-type-ch1 K -> J", "5 sensor-type-ch2 K -> N"}));
    // Only what differed was written, and nothing to the module that held it.
    QCOMPARE(line.writes(),
             QStringList({"4:01f4=15", "4:0258=1", "4:0259=7", "5:01f4=15", "5:0258=1"}));
    QCOMPARE(held(other, RegSensorTypeCh2), 7);
    QCOMPARE(other.stationAddress(), 4);
    QCOMPARE(held(refusing, RegOffsetCh1), 15);
    QCOMPARE(held(refusing, RegSensorTypeCh1), 0);
    QCOMPARE(held(same, RegSensorTypeCh2), 7);
}

void TstConfigApply::dryRunWritesNothing() {
    Line line;
    line.transport.addModule(4);
    ConfigApply apply = line.apply();
    const ModuleReport report = apply.apply(4, document, true, true);
    QCOMPARE(reportLine(report), QString("station 4: differs in 4 settings, nothing written"));
    QCOMPARE(line.writes(), QStringList());
    // A module that does not answer is a failure of its own.
    const ModuleReport missing = apply.apply(9, document, true, true);
    QCOMPARE(reportLine(missing), QString("station 9: failed: reading its settings: time-out; "
                                          "applied before it: nothing"));
}

// Parity, stop bits and the rate are written in that order, each followed at once; the next
// module is reached at the line's first settings again.
void TstConfigApply::lineSpeedFollowed() {
    Line line;
    SimModule& first = line.transport.addModule(3);
    SimModule& second = line.transport.addModule(4);
    const SettingWords wanted = wordsOf({{"line-speed", 6}, {"parity", 2}, {"stop-bits", 2}});
    ConfigApply apply = line.apply();
    const ModuleReport a = apply.apply(3, wanted, false, false);
    QCOMPARE(reportLine(a), QString("station 3: applied parity=even, stop-bits=2, "
                                    "line-speed=19200"));
    QCOMPARE(first.line().baud(), 19200L);
    QCOMPARE(line.transport.line().baud, 19200);
    const ModuleReport b = apply.apply(4, wanted, false, false);
    QCOMPARE(reportLine(b), QString("station 4: applied parity=even, stop-bits=2, "
                                    "line-speed=19200"));
    QCOMPARE(second.line().baud(), 19200L);
    QCOMPARE(line.transport.line(),
             (LineSettings{19200, LineSettings::StopBits::Two, LineSettings::Parity::Even}));
}

// A module that takes a write and is not heard after it: the value is not known, and nothing
// after it is sent.
void TstConfigApply::lostAfterTheWrite() {
    Line line;
    SimModule& module = line.transport.addModule(4);
    module.setOnRequest([heard = 0](SimModule& m) mutable {
        if (++heard == 8)
            m.faults().silent = true;
    });
    ConfigApply apply = line.apply();
    const ModuleReport report = apply.apply(4, document, false, false);
    QCOMPARE(reportLine(report),
             QString("station 4: failed: sensor-type-ch1=J sent, not confirmed: time-out; "
                     "applied before it: offset-ch1=1.5; not written: sensor-type-ch2=N"));
}

void TstConfigApply::readdress_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("free") << 9
                          << "station 4: applied offset-ch1=1.5, station-address=9 (answers at 9 "
                             "now)"
                          << QStringList{"4:01f4=15", "4:0001=9"};
    // Station 7 is on the line: nothing is written.
    QTest::newRow("taken") << 7
                           << "station 4: failed: station 7 answers already: its random number "
                              "4667; applied before it: nothing"
                           << QStringList{};
}

void TstConfigApply::readdress() {
    QFETCH(int, target);
    QFETCH(QString, line);
    QFETCH(QStringList, writes);
    Line l;
    SimModule& module = l.transport.addModule(4);
    l.transport.addModule(7);
    ConfigApply apply = l.apply();
    const auto wanted = wordsOf({{"station-address", std::uint16_t(target)}, {"offset-ch1", 15}});
    const ModuleReport report = apply.apply(4, wanted, true, false);
    QCOMPARE(reportLine(report), line);
    QCOMPARE(l.writes(), writes);
    QCOMPARE(module.stationAddress(), writes.isEmpty() ? 4 : target);
}

// Ctrl+C between two writes: the write on the line is read back, nothing after it is sent, and
// the modules after it are not read.
void TstConfigApply::interruptedBetweenWrites() {
    Line line;
    line.transport.addModule(3);
    line.transport.addModule(4);
    ConfigApply apply = line.apply();
    // Asked before the module is read, before the first write and before its read-back; the
    // fourth time, before the second write, Ctrl+C has come.
    line.interruptAfter = 3;
    const ModuleReport first = apply.apply(3, document, false, false);
    const ModuleReport second = apply.apply(4, document, false, false);
    QCOMPARE(reportLine(first), QString("station 3: interrupted; applied: offset-ch1=1.5; not "
                                        "written: sensor-type-ch1=J, sensor-type-ch2=N"));
    QCOMPARE(reportLine(second), QString("station 4: interrupted: not read"));
    QCOMPARE(line.writes(), QStringList{"3:01f4=15"});
    QCOMPARE(applyExitCode({first, second}, true), 130);
}

void TstConfigApply::readsWhatSaveKeeps() {
    Line line;
    SimModule& module = line.transport.addModule(12);
    module.setRandomId(0xCAFE);
    QVERIFY(module.setLine({6, 1, 1}));
    const LineSettings settings{19200, LineSettings::StopBits::OneAndHalf,
                                LineSettings::Parity::Odd};
    line.transport.setLine(settings);
    ConfigApply apply = line.apply(settings);
    const auto held = apply.read(12, true);
    QVERIFY(held);
    QCOMPARE(held->randomId, std::optional<std::uint16_t>(0xCAFE));
    QCOMPARE(held->settings, wordsOf({{"station-address", 12},
                                      {"line-speed", 6},
                                      {"stop-bits", 1},
                                      {"parity", 1},
                                      {"offset-ch1", 0},
                                      {"offset-ch2", 0},
                                      {"sensor-type-ch1", 0},
                                      {"sensor-type-ch2", 0}}));
    // Six requests: the registers that follow each other are read together.
    QCOMPARE(int(line.transport.writes.size()), 6);
}

QTEST_GUILESS_MAIN(TstConfigApply)
#include "tst_configapply.moc"
