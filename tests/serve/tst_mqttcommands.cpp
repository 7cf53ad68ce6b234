// Values published on the command topics of the writable settings, written on the poller's line
// in virtual time: the write and its read-back between the poll's requests, never beside one, the
// outcome on the setting's state topic, the value checks of mk64d write, and the bounds on what a
// command topic can make the service do (payload size, rate, retained messages); then over
// Debian's mosquitto with logins and an ACL: a command from another client writes the module,
// and without the subscriptions a publish on the command topic changes nothing.
#include "master/modbusmaster.h"
#include "serve/mqttcommands.h"
#include "serve/mqttpublisher.h"
#include "serve/servemetrics.h"
#include "serve/serveservice.h"
#include "serve/stationpoller.h"
#include "servers.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kEpochMs = 1798712510000; // Unix time at virtual 0
constexpr int kWaitMs = 20000;

PollPlan plan(int intervalMs = 1000) {
    PollPlan p;
    p.stations = {1, 2};
    p.names = {"temp-ch1", "offset-ch1", "sensor-type-ch2"};
    p.intervalMs = intervalMs;
    return p;
}

// One line with two modules, its poller, the service and the commands; `publisher` optional.
struct Bench {
    explicit Bench(PollPlan p = plan(), MqttPublisher* publisher = nullptr)
        : transport(clock), master(transport, clock, clock, MasterSettings{200, 0}),
          poller(transport, master, clock, clock, unixMs(), std::move(p)),
          metrics(transport.name()), service(poller, metrics, publisher, unixMs()),
          commands(poller, transport, clock, unixMs(), "bench", transport.name()),
          published(&commands, &MqttCommands::publish), told(&commands, &MqttCommands::told) {
        transport.addModule(1);
        transport.addModule(2);
        service.takeCommands(commands);
        // Every request a module hears comes after the one before has ended: one at a time on
        // the line.
        for (std::size_t i = 0; i < 2; ++i)
            transport.module(i).setOnRequest([this](SimModule&) {
                ++heard;
                overlapped = overlapped || heard - 1 != ended;
            });
        QObject::connect(&master, &ModbusMaster::finished, [this] { ++ended; });
    }
    std::function<qint64()> unixMs() {
        return [this] { return kEpochMs + clock.now(); };
    }
    // The word a module holds.
    std::uint16_t reg(int station, std::uint16_t address) {
        return *transport.module(std::size_t(station - 1)).readRegister(address);
    }
    // Writes (function 06) that went on the line.
    int writes() const {
        int n = 0;
        for (const auto& w : transport.writes)
            n += w.frame.size() > 1 && w.frame[1] == 0x06;
        return n;
    }
    // The last message on a state topic, parsed.
    QJsonObject last(const QString& topic) const {
        QJsonObject out;
        for (const auto& args : published)
            if (args.at(0).toString() == topic)
                out = QJsonDocument::fromJson(args.at(1).toByteArray()).object();
        return out;
    }
    int toldWith(const QString& part) const {
        int n = 0;
        for (const auto& args : told)
            n += args.at(0).toString().contains(part);
        return n;
    }

    VirtualClock clock;
    SimLineTransport transport;
    ModbusMaster master;
    StationPoller poller;
    ServeMetrics metrics;
    ServeService service;
    MqttCommands commands;
    QSignalSpy published;
    QSignalSpy told;
    int heard = 0;
    int ended = 0;
    bool overlapped = false;
};

QString allTold(const QSignalSpy& told) {
    QStringList out;
    for (const auto& args : told)
        out << args.at(0).toString();
    return out.join('\n');
}

} // namespace

class tst_MqttCommands : public QObject {
    Q_OBJECT
private slots:
    void commandIsWrittenReadBackAndPublished_data();
    void commandIsWrittenReadBackAndPublished();
    void badValueIsRefusedAndTold_data();
    void badValueIsRefusedAndTold();
    void moduleRefusalIsPublished();
    void writeTakesItsTurnAndThePollKeepsItsRate();
    void floodOfCommandsDoesNotStarveThePoll();
    void retainedAndOversizedCommandsAreIgnored();
    void newerValueReplacesAWaitingOne();
    void writeWithoutAPortIsNotSent();
    void stopLetsTheWriteInFlightEnd();
    void commandOverTheBroker();
    void withoutTheOptionNothingIsSubscribed();
};

void tst_MqttCommands::commandIsWrittenReadBackAndPublished_data() {
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");         // what the module holds then
    QTest::addColumn<QJsonValue>("value"); // on the state topic

    QTest::newRow("offset") << 1 << "offset-ch1" << QByteArray("1.5") << int(RegOffsetCh1) << 15
                            << QJsonValue(1.5);
    QTest::newRow("negative offset") << 2 << "offset-ch1" << QByteArray("-12.8")
                                     << int(RegOffsetCh1) << 0xFF80 << QJsonValue(-12.8);
    // Home Assistant's number box may send a float with noise in its last digits.
    QTest::newRow("float noise") << 1 << "offset-ch1" << QByteArray("0.30000000000000004")
                                 << int(RegOffsetCh1) << 3 << QJsonValue(0.3);
    QTest::newRow("thermocouple type") << 2 << "sensor-type-ch2" << QByteArray("N")
                                       << int(RegSensorTypeCh2) << 7 << QJsonValue("N");
}

void tst_MqttCommands::commandIsWrittenReadBackAndPublished() {
    QFETCH(int, station);
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(int, address);
    QFETCH(int, word);
    QFETCH(QJsonValue, value);
    Bench bench;
    QCOMPARE(bench.commands.topics(),
             QList<QString>({"bench/1/offset-ch1/set", "bench/1/sensor-type-ch2/set",
                             "bench/2/offset-ch1/set", "bench/2/sensor-type-ch2/set"}));
    bench.service.start();
    bench.clock.advance(500);
    const auto before = bench.transport.writes.size();
    bench.commands.take(mqttCommandTopic("bench", station, name), payload, false);
    bench.clock.advance(500);

    QCOMPARE(bench.reg(station, std::uint16_t(address)), std::uint16_t(word));
    // The write, then the read of the same register that confirms it.
    const auto& write = bench.transport.writes.at(before).frame;
    const auto& read = bench.transport.writes.at(before + 1).frame;
    QCOMPARE(int(write[0]), station);
    QCOMPARE(int(write[1]), 0x06);
    QCOMPARE(write[2] << 8 | write[3], address);
    QCOMPARE(int(read[1]), 0x03);
    QCOMPARE(read[2] << 8 | read[3], address);
    const auto message = bench.last(QString("bench/%1/%2").arg(station).arg(name));
    QCOMPARE(message.value("value"), value);
    QCOMPARE(message.value("raw").toInt(), word);
    QCOMPARE(message.value("station").toInt(), station);
    QCOMPARE(message.value("write").toObject().value("status").toString(), "confirmed");
    QCOMPARE(message.value("write").toObject().value("value").toString(),
             QString::fromUtf8(payload) == "0.30000000000000004" ? "0.3" : QString(payload));
    QCOMPARE(bench.told.size(), 0);
    QVERIFY(!bench.overlapped);
}

void tst_MqttCommands::badValueIsRefusedAndTold_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("why");

    QTest::newRow("offset out of range")
        << "offset-ch1" << QByteArray("12.8") << "accepted -12.8 to 12.7";
    QTest::newRow("below the range") << "offset-ch1" << QByteArray("-13") << "accepted -12.8";
    QTest::newRow("not a number") << "offset-ch1" << QByteArray("warm") << "accepted -12.8";
    QTest::newRow("empty") << "offset-ch1" << QByteArray() << "accepted -12.8";
    QTest::newRow("unknown type") << "sensor-type-ch2" << QByteArray("X") << "K J R S T E B N";
    QTest::newRow("a type's index") << "sensor-type-ch2" << QByteArray("1") << "K J R S";
    QTest::newRow("control character") << "sensor-type-ch2" << QByteArray("K\x01") << "not text";
    QTest::newRow("not UTF-8") << "offset-ch1" << QByteArray("\xff\xfe") << "not text";
}

void tst_MqttCommands::badValueIsRefusedAndTold() {
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(QString, why);
    Bench bench;
    bench.service.start();
    bench.clock.advance(500);
    const QString topic = mqttCommandTopic("bench", 1, name);
    bench.commands.take(topic, payload, false);
    bench.commands.take(topic, payload, false);
    bench.clock.advance(2000);

    QCOMPARE(bench.writes(), 0);
    QCOMPARE(bench.toldWith(topic), 1); // told once
    QVERIFY2(bench.toldWith(why) == 1, qPrintable(allTold(bench.told)));
    // A value that is no value of the setting is told on its state topic too, beside the value
    // the module holds (as the poll read it); bytes that are no text are not echoed.
    if (why != "not text") {
        const auto message = bench.last("bench/1/" + name);
        QCOMPARE(message.value("write").toObject().value("status").toString(), "not-sent");
        QVERIFY(message.value("write").toObject().value("detail").toString().contains(why));
        QCOMPARE(message.value("raw").toInt(-1), 0);
    }
}

void tst_MqttCommands::moduleRefusalIsPublished() {
    Bench bench;
    bench.service.start();
    bench.clock.advance(500);
    bench.transport.module(0).faults().exception = 4;
    bench.commands.take("bench/1/sensor-type-ch2/set", "B", false);
    bench.clock.advance(100);
    QCOMPARE(bench.writes(), 1);
    const auto message = bench.last("bench/1/sensor-type-ch2");
    const auto write = message.value("write").toObject();
    QCOMPARE(write.value("status").toString(), "refused");
    QVERIFY2(write.value("detail").toString().contains("exception 4"),
             qPrintable(write.value("detail").toString()));
    QCOMPARE(message.value("value").toString(), "K"); // as last polled
    QCOMPARE(bench.toldWith("station 1: sensor-type-ch2=B: the module refused it"), 1);
}

void tst_MqttCommands::writeTakesItsTurnAndThePollKeepsItsRate() {
    // Commands in the middle of a cycle and in the pause before the next: the poll's cycles
    // still start a second apart, and no request goes beside another.
    Bench bench;
    QList<qint64> cycles; // when each cycle's first request went
    int inCycle = 0;
    connect(&bench.poller, &StationPoller::cycleEnded, [&] { inCycle = 0; });
    connect(&bench.poller, &StationPoller::requestSent, [&] {
        if (inCycle++ == 0)
            cycles.append(bench.clock.now());
    });
    bench.service.start();
    for (int s = 0; s < 5; ++s) {
        bench.clock.advance(2); // the first request of the cycle is in flight
        bench.commands.take("bench/1/offset-ch1/set", QByteArray::number(s), false);
        bench.clock.advance(600);
        bench.commands.take("bench/2/sensor-type-ch2/set", s % 2 ? "J" : "K", false);
        bench.clock.advance(398);
    }
    QCOMPARE(bench.writes(), 10);
    QCOMPARE(cycles, QList<qint64>({1, 1001, 2001, 3001, 4001}));
    QVERIFY(!bench.overlapped);
    QCOMPARE(bench.reg(1, RegOffsetCh1), std::uint16_t(40));
}

void tst_MqttCommands::floodOfCommandsDoesNotStarveThePoll() {
    // As fast as the line allows, 10 s with and without a flood of 200 commands a second.
    const auto polled = [](bool flood, int* written, int* toldFlood) {
        Bench bench(plan(0));
        int requests = 0;
        connect(&bench.poller, &StationPoller::requestSent, [&] { ++requests; });
        bench.service.start();
        for (int ms = 0; ms < 10000; ms += 5) {
            if (flood)
                bench.commands.take("bench/1/offset-ch1/set", QByteArray::number(ms % 100 / 10),
                                    false);
            bench.clock.advance(5);
        }
        *written = bench.writes();
        *toldFlood = bench.toldWith("MQTT commands come faster than 1 a second");
        return requests;
    };
    int written = 0, toldFlood = 0;
    const int alone = polled(false, &written, &toldFlood);
    QCOMPARE(written, 0);
    const int flooded = polled(true, &written, &toldFlood);
    // A burst of 8, then one a second: 18 commands taken of 2000, fewer written (one taken while
    // another waits replaces it), about one a second. Each write with its read-back takes two
    // requests' time of the line, and the poll loses that and no more.
    QVERIFY2(written >= 10 && written <= 18, qPrintable(QString::number(written)));
    QCOMPARE(toldFlood, 1);
    const auto figures =
        QString("%1 poll requests with %2 writes, %3 without").arg(flooded).arg(written).arg(alone);
    QVERIFY2(flooded >= alone - 2 * written - 2, qPrintable(figures));
    QVERIFY2(flooded >= 0.9 * alone, qPrintable(figures));
}

void tst_MqttCommands::retainedAndOversizedCommandsAreIgnored() {
    Bench bench;
    bench.service.start();
    bench.clock.advance(500);
    const QString topic = "bench/1/offset-ch1/set";
    bench.commands.take(topic, "2.0", true);
    bench.commands.take(topic, "2.0", true);
    bench.commands.take("bench/2/offset-ch1/set", QByteArray(65, '1'), false);
    bench.commands.take("bench/2/offset-ch1/set", QByteArray(1 << 20, '1'), false);
    // Not a topic of the service's: nothing.
    bench.commands.take("bench/3/offset-ch1/set", "1.0", false);
    bench.commands.take("bench/1/line-speed/set", "9600", false);
    bench.clock.advance(2000);
    QCOMPARE(bench.writes(), 0);
    QCOMPARE(bench.told.size(), 2);
    QCOMPARE(bench.toldWith("ignored a retained message on bench/1/offset-ch1/set"), 1);
    QCOMPARE(bench.toldWith("ignored a command of 65 bytes on bench/2/offset-ch1/set: a value has "
                            "at most 64"),
             1);
    QCOMPARE(bench.published.size(), 0);
    // A command as it is published still goes.
    bench.commands.take(topic, "2.0", false);
    bench.clock.advance(100);
    QCOMPARE(bench.reg(1, RegOffsetCh1), std::uint16_t(20));
}

void tst_MqttCommands::newerValueReplacesAWaitingOne() {
    Bench bench;
    bench.service.start();
    bench.clock.advance(500);
    const QString topic = "bench/1/offset-ch1/set";
    bench.commands.take(topic, "1.0", false); // goes at once
    bench.commands.take(topic, "2.0", false); // waits ...
    bench.commands.take(topic, "3.0", false); // ... and gives way to this one
    bench.clock.advance(500);
    QCOMPARE(bench.writes(), 2);
    QCOMPARE(bench.reg(1, RegOffsetCh1), std::uint16_t(30));
    QStringList statuses;
    for (const auto& args : bench.published)
        statuses << QJsonDocument::fromJson(args.at(1).toByteArray())
                        .object()
                        .value("write")
                        .toObject()
                        .value("value")
                        .toString();
    QCOMPARE(statuses, QStringList({"1.0", "3.0"}));
}

void tst_MqttCommands::writeWithoutAPortIsNotSent() {
    Bench bench;
    bench.service.start();
    bench.clock.advance(500);
    bench.transport.unplug();
    bench.clock.advance(10);
    bench.commands.take("bench/2/offset-ch1/set", "1.0", false);
    bench.clock.advance(100);
    QCOMPARE(bench.writes(), 0);
    const auto write = bench.last("bench/2/offset-ch1").value("write").toObject();
    QCOMPARE(write.value("status").toString(), "not-sent");
    QVERIFY(!write.value("detail").toString().isEmpty());
}

void tst_MqttCommands::stopLetsTheWriteInFlightEnd() {
    // SIGTERM while a write is on the line: the write ends (the module holds the value), its
    // read-back and the write waiting after it are not sent, and the service stops.
    Bench bench;
    QSignalSpy finished(&bench.service, &ServeService::finished);
    bench.service.start();
    bench.clock.advance(500);
    bench.commands.take("bench/1/offset-ch1/set", "4.0", false);
    bench.commands.take("bench/2/sensor-type-ch2/set", "T", false);
    bench.service.finish(0);
    bench.clock.advance(1000);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(bench.writes(), 1);
    QCOMPARE(bench.reg(1, RegOffsetCh1), std::uint16_t(40));
    QCOMPARE(bench.reg(2, RegSensorTypeCh2), std::uint16_t(0));
    const auto first = bench.last("bench/1/offset-ch1").value("write").toObject();
    QCOMPARE(first.value("status").toString(), "not-confirmed");
    const auto second = bench.last("bench/2/sensor-type-ch2").value("write").toObject();
    QCOMPARE(second.value("status").toString(), "not-sent");
    QVERIFY(!bench.overlapped);
}

namespace {

// mosquitto with logins: the service's user may publish and subscribe under bench/, Home
// Assistant's may read there and publish on the command topics only.
struct LoggedInBroker {
    LoggedInBroker() {
        QString made = makePasswordFile(dir.filePath("passwords"), "serve", "serve pass");
        if (made.isEmpty())
            made = makePasswordFile(dir.filePath("passwords-ha"), "home", "home pass");
        problem = made;
        // One file with both users.
        QFile all(dir.filePath("passwords"));
        QFile ha(dir.filePath("passwords-ha"));
        if (all.open(QIODevice::Append) && ha.open(QIODevice::ReadOnly))
            all.write(ha.readAll());
        all.close();
        QFile acl(dir.filePath("acl"));
        acl.open(QIODevice::WriteOnly);
        acl.write("user serve\ntopic readwrite bench/#\n"
                  "user home\ntopic read bench/#\ntopic write bench/+/+/set\n");
        acl.close();
        broker = std::make_unique<Broker>(
            "allow_anonymous false\nlog_type all\nlog_dest stderr\npassword_file " +
            dir.filePath("passwords").toUtf8() + "\nacl_file " + acl.fileName().toUtf8() + "\n");
    }
    QTemporaryDir dir;
    QString problem;
    std::unique_ptr<Broker> broker;
};

MqttPublisher::Options publisherOptions(quint16 port) {
    MqttPublisher::Options o;
    o.target.host = "127.0.0.1";
    o.target.port = port;
    o.target.prefix = "bench";
    o.target.user = "serve";
    o.login.user = "serve";
    o.login.password = QByteArray("serve pass");
    o.clientId = "tst-commands";
    o.retryMinS = o.retryMaxS = 1;
    return o;
}

// Moves the virtual clock on 100 ms at a time, with the sockets' events in between, until
// `done` holds; false after `seconds` of virtual time.
template <class Done> bool advanceUntil(VirtualClock& clock, Done done, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (QTest::qWaitFor(done, 20))
            return true;
        clock.advance(100);
    }
    return done();
}

} // namespace

void tst_MqttCommands::commandOverTheBroker() {
    for (const char* tool : {"mosquitto_passwd", "mosquitto_pub"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    LoggedInBroker b;
    QVERIFY2(b.problem.isEmpty(), qPrintable(b.problem));
    QVERIFY2(b.broker->start(), b.broker->log().constData());
    Subscriber home("tst-commands-home", b.broker->port(), "bench/#", true, "home", "home pass");
    QTRY_VERIFY_WITH_TIMEOUT(home.connected(), kWaitMs);

    VirtualClock timers; // the publisher's, apart from the line's so that the line can wait
    auto options = publisherOptions(b.broker->port());
    options.subscriptions = mqttCommandTopics("bench", plan().stations, plan().names);
    MqttPublisher publisher(options, timers);
    Bench bench(plan(), &publisher);
    QSignalSpy publisherTold(&publisher, &MqttPublisher::told);
    QString error;
    QVERIFY2(publisher.start("offline", &error), qPrintable(error));
    QVERIFY(advanceUntil(bench.clock, [&] { return publisher.figures().connected; }));
    bench.service.start();
    QVERIFY2(QTest::qWaitFor(
                 [&] { return b.broker->log().contains("Received SUBSCRIBE from tst-commands"); },
                 kWaitMs),
             b.broker->log().constData());
    // The subscriptions are in place once the broker has answered the last of them.
    QVERIFY(QTest::qWaitFor(
        [&] { return b.broker->log().count("Sending SUBACK to tst-commands") >= 4; }, kWaitMs));

    const auto lastWrite = [&](const QString& topic) {
        QJsonObject out;
        for (const auto& m : home.messages())
            if (m.topic == topic) {
                const auto object = QJsonDocument::fromJson(m.payload).object();
                if (object.contains("write"))
                    out = object;
            }
        return out;
    };
    QString pub =
        publishOnce(b.broker->port(), "home", "home pass", "bench/2/offset-ch1/set", "-2.5");
    QVERIFY2(pub.isEmpty(), qPrintable(pub));
    QVERIFY(advanceUntil(bench.clock, [&] { return !lastWrite("bench/2/offset-ch1").isEmpty(); }));
    QCOMPARE(bench.reg(2, RegOffsetCh1), std::uint16_t(-25));
    auto message = lastWrite("bench/2/offset-ch1");
    QCOMPARE(message.value("value").toDouble(), -2.5);
    QCOMPARE(message.value("write").toObject().value("status").toString(), "confirmed");

    // A bad value: refused before anything is sent, told, and the module keeps its value.
    pub = publishOnce(b.broker->port(), "home", "home pass", "bench/2/offset-ch1/set", "13");
    QVERIFY2(pub.isEmpty(), qPrintable(pub));
    QVERIFY(advanceUntil(bench.clock, [&] {
        return lastWrite("bench/2/offset-ch1").value("write").toObject().value("status") ==
               "not-sent";
    }));
    QCOMPARE(bench.reg(2, RegOffsetCh1), std::uint16_t(-25));
    QCOMPARE(lastWrite("bench/2/offset-ch1").value("value").toDouble(), -2.5);
    QCOMPARE(bench.toldWith("refused offset-ch1=13"), 1);
    QCOMPARE(bench.writes(), 1);
    QVERIFY2(publisherTold.isEmpty(), qPrintable(allTold(publisherTold)));
}

void tst_MqttCommands::withoutTheOptionNothingIsSubscribed() {
    for (const char* tool : {"mosquitto_passwd", "mosquitto_pub"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    LoggedInBroker b;
    QVERIFY2(b.problem.isEmpty(), qPrintable(b.problem));
    QVERIFY2(b.broker->start(), b.broker->log().constData());
    VirtualClock timers;
    MqttPublisher publisher(publisherOptions(b.broker->port()), timers);
    // The service as serve makes it without --mqtt-writes: no commands.
    VirtualClock clock;
    SimLineTransport transport(clock);
    transport.addModule(1);
    transport.addModule(2);
    ModbusMaster master(transport, clock, clock, MasterSettings{200, 0});
    StationPoller poller(
        transport, master, clock, clock, [&] { return kEpochMs + clock.now(); }, plan());
    ServeMetrics metrics(transport.name());
    ServeService service(poller, metrics, &publisher, [&] { return kEpochMs + clock.now(); });
    QString error;
    QVERIFY2(publisher.start("offline", &error), qPrintable(error));
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    service.start();
    const QString pub =
        publishOnce(b.broker->port(), "home", "home pass", "bench/1/offset-ch1/set", "5.0");
    QVERIFY2(pub.isEmpty(), qPrintable(pub));
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().published >= 6; }));
    clock.advance(3000);
    QTest::qWait(200);
    QCOMPARE(*transport.module(0).readRegister(RegOffsetCh1), std::uint16_t(0));
    for (const auto& w : transport.writes)
        QVERIFY(w.frame[1] != 0x06);
    const QByteArray log = b.broker->log();
    QVERIFY2(log.contains("New client connected") && log.contains("tst-commands"), log.constData());
    QVERIFY2(!log.contains("Received SUBSCRIBE from tst-commands"), log.constData());
}

QTEST_GUILESS_MAIN(tst_MqttCommands)
#include "tst_mqttcommands.moc"
