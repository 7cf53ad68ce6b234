// mk64d serve as a whole program against mk64d-sim with two stations on one line, Debian's
// mosquitto and prometheus on loopback ports: every reading reaches a subscriber in order
// through a ten-second broker outage, Prometheus reads the temperatures back, and a module that
// stops answering and a port that vanishes show in the metrics and the status topic until they
// are back; a broker that wants a login over TLS gets it and Home Assistant's discovery
// configurations, a refused login and a broker that never answers are told on standard error.
// Waits are conditions with generous bounds, never wall-clock figures.
#include "servers.h"
#include "support/gatewaypeer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace {

// The upper bound for one wait, in milliseconds. The QTRY macros return as soon as their condition
// holds, so a large figure costs time only in a run that fails. It has to stay well above the 10 s
// that serve takes to report a silent broker.
constexpr int kWaitMs = 30000;

// One sample's value from a scrape ("" when absent).
QString sample(const QByteArray& scrape, const QString& start) {
    // Takes the first line that begins with start, so a bare metric name gives whichever of its
    // series comes first. The value is the text after the last space: mk64d_port_open{line="x"} 1
    // gives "1". Spaces inside a label value do no harm, because they come before that last one.
    for (const auto& line : QString::fromUtf8(scrape).split('\n'))
        if (line.startsWith(start))
            return line.section(' ', -1);
    // The empty text turns into 0 under toInt(), so a check that accepts 0 must also test
    // isEmpty() to tell a missing series from a real zero.
    return {};
}

// Makes a new scrape on each call. Two calls within one condition can therefore see different
// moments of the running service.
QString metric(quint16 port, const QString& start) {
    return sample(httpGet(port, "/metrics").body, start);
}

// Anything that is not a JSON object, such as the plain text "online", gives an empty object.
// Looking up a key in it then gives an empty string or the default, not an error.
QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// The last status the subscriber saw.
QJsonObject lastStatus(Subscriber& subscriber) {
    // Goes through all messages kept so far and lets later ones overwrite earlier ones, so the
    // result follows the order of arrival. Before the first status it is an empty object, which
    // makes the waits on its fields simply go on.
    QJsonObject status;
    for (const auto& m : subscriber.messages())
        if (m.topic.endsWith("/status"))
            status = json(m.payload);
    return status;
}

// Runs mk64d as a child process for one test. A test ends it either with terminate(), which checks
// for an orderly end, or with kill(), which gives the program no chance to say goodbye to the
// broker.
class ServeProcess {
public:
    bool start(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        // The environment is handed over when the process starts, so it has to be set before that.
        // By default the child inherits the test's own environment.
        process.get().setProcessEnvironment(environment);
        process.start(MK64D_PATH, arguments);
        return process.running();
    }
    // SIGTERM and the exit code of a clean end (-1 if it did not end by itself).
    int terminate() {
        process.get().terminate();
        if (!process.get().waitForFinished(kWaitMs))
            return -1;
        // A process that died from a signal has no exit code worth comparing, so it counts as -1
        // as well. A serve that did not handle SIGTERM would end that way and fail the tests'
        // comparison with 0.
        return process.get().exitStatus() == QProcess::NormalExit ? process.get().exitCode() : -1;
    }
    // SIGKILL cannot be caught, so serve sends no MQTT DISCONNECT. That is what makes the broker
    // publish the last will, which it discards after a clean disconnect.
    void kill() {
        process.get().kill();
        process.get().waitForFinished(kWaitMs);
    }
    // The tests search this text again and again and count how often a message occurs in it, also
    // after the process has ended. They rely on it holding all that was said since the start, not
    // just what is new.
    QByteArray output() { return process.output(); }

private:
    ChildProcess process;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init() before each test function and
// each data row. A slot ending in _data fills the table for the function of the same name. The
// tests each start their own processes and share only the temporary directory, so one can be run
// alone.
class tst_Mk64dServe : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyReadingThroughABrokerOutage();
    void prometheusReadsTheTemperaturesBack();
    void silentModuleAndVanishedPortAndBack();
    void helpCoversServe_data();
    void helpCoversServe();
    void refusesABadCommandLine_data();
    void refusesABadCommandLine();
    void toldTheChosenMetricsPort();
    void lineNameLabelsEverySeries();
    void deadUnitBehindAGatewayRests();
    void loginOverTlsWithDiscovery();
    void refusedLoginIsTold();
    void writesFromACommandTopic();
    void silentBrokerIsToldOnce();

private:
    // One directory for all tests, removed with the test object. Two tests write a file called
    // mqtt-password here; opening it with WriteOnly truncates it, so nothing of the earlier
    // content is left over.
    QTemporaryDir dir;
    QString link;
};

void tst_Mk64dServe::init() {
    // The path at which the simulator offers its port and which serve gets as --port. It carries
    // the test function's name, so a link left behind by one test cannot be taken for the port of
    // the next.
    link = dir.filePath(QTest::currentTestFunction());
}

void tst_Mk64dServe::everyReadingThroughABrokerOutage() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-serve-sub", broker.port(), "bench/#");
    // The subscriber has to be there before serve starts. A reading published earlier would not
    // reach it, and the number received could not match the number published at the end.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({"--address", "1", "--address", "2"}), sim.log().constData());

    // Chosen by the test and not by serve, because the scrapes below need to know the port from
    // the start.
    const quint16 metricsPort = freeLoopbackPort();
    ServeProcess serve;
    // Two registers on two stations make four readings a cycle, with cycles 100 ms apart. The
    // order of names and addresses here fixes the order of topics expected further down.
    QVERIFY(serve.start({"--port", link, "serve", "temp-ch1", "temp-ch2", "--addresses", "1,2",
                         "--interval", "100", "--metrics", QString("127.0.0.1:%1").arg(metricsPort),
                         "--mqtt", QString("mqtt://127.0.0.1:%1/bench").arg(broker.port()),
                         "--client-id", "tst-serve"}));
    // Builds the list of distinct readings afresh on each call, in order of arrival. Payloads are
    // compared as a whole: station, name and time are part of them, so two different readings do
    // not look alike, while a second delivery of the same one does.
    const auto readings = [&] {
        QList<QJsonObject> out;
        QSet<QByteArray> seen;
        for (const auto& m : subscriber.messages()) {
            if (m.retained || m.topic.endsWith("/status") || seen.contains(m.payload))
                continue; // QoS 1 may deliver twice; a retained copy is not a new reading
            seen.insert(m.payload);
            // The topic is not part of the payload, so it is added to the object for the order
            // check to compare.
            auto object = json(m.payload);
            object.insert("topic", m.topic);
            out << object;
        }
        return out;
    };
    // Twenty readings are five whole cycles, so the ordinary path is known to work before the
    // broker is taken away.
    QTRY_VERIFY_WITH_TIMEOUT(readings().size() >= 20, kWaitMs);

    broker.stop();
    // Wait until serve itself has noticed the loss. Only from then on are readings sure to be
    // queued, and the last one delivered can be taken as the start of the outage.
    QTRY_COMPARE_WITH_TIMEOUT(metric(metricsPort, "mk64d_mqtt_connected"), QString("0"), kWaitMs);
    // Times are compared as text here and below. That works because ISO 8601 times in UTC with
    // milliseconds have a fixed width and run from year to millisecond, so the order of the text
    // is the order of time.
    const QString downAt = readings().last().value("time").toString();
    // The broker stays away while polling goes on and a hundred readings queue up.
    int queued = 0;
    // The assignment inside the condition keeps the very figure that ended the wait, for the
    // comparison with duringOutage later. At four readings per 100 ms, a hundred of them take at
    // least 2.5 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        (queued = metric(metricsPort, "mk64d_mqtt_queued_readings").toInt()) >= 100, kWaitMs);
    // Taken before the broker is started, so every reading counted in queued was polled before
    // this time. Taken afterwards, it would let readings of the restored connection count as part
    // of the outage.
    const QString upAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // serve knows only the address it was started with, so the broker has to come back on the same
    // port.
    QVERIFY(broker.start());
    QTRY_COMPARE_WITH_TIMEOUT(metric(metricsPort, "mk64d_mqtt_connected"), QString("1"), kWaitMs);
    // The kept readings go out before the newer ones: once one polled after the return is in,
    // the queue holds no more than the readings of the cycle under way (polling goes on, so a
    // scrape seldom finds it at exactly zero on a loaded machine).
    QTRY_VERIFY_WITH_TIMEOUT(
        !readings().isEmpty() && readings().last().value("time").toString() > upAt, kWaitMs);
    // Four is one cycle. The second half of the condition is needed because a failed scrape gives
    // an empty text, which toInt() turns into 0 and the first half would accept.
    QTRY_VERIFY_WITH_TIMEOUT(metric(metricsPort, "mk64d_mqtt_queued_readings").toInt() <= 4 &&
                                 !metric(metricsPort, "mk64d_mqtt_queued_readings").isEmpty(),
                             kWaitMs);

    // serve has to end before the counts are compared: the summary comes at its end, and while
    // polling goes on the number published keeps growing.
    QCOMPARE(serve.terminate(), 0);
    const auto summary = QString::fromUtf8(serve.output());
    // Every reading answered is published (none of the simulator's is a failed measurement).
    const QRegularExpression figures(
        "\\d+ readings?, (\\d+) ok[^;]*; MQTT: (\\d+) published, (\\d+) dropped");
    const auto match = figures.match(summary);
    QVERIFY2(match.hasMatch(), qPrintable(summary));
    QCOMPARE(match.captured(3), QString("0"));
    const int published = match.captured(2).toInt();
    QCOMPARE(match.captured(1).toInt(), published);

    // Every reading, in the order polled: station 1's channels, then station 2's, cycle after
    // cycle, each with its value, unit and a later time than the one before.
    QTRY_COMPARE_WITH_TIMEOUT(readings().size(), published, kWaitMs);
    // One copy for the whole loop, since each call of readings() parses all messages again.
    const auto all = readings();
    const QStringList cycle{"bench/1/temp-ch1", "bench/1/temp-ch2", "bench/2/temp-ch1",
                            "bench/2/temp-ch2"};
    int duringOutage = 0;
    // The position alone tells what a reading must be. For i = 6, i % 4 is 2, so the topic is
    // bench/2/temp-ch1 and the station 2; i is even, so the channel is temp-ch1 and the value
    // 25.3. A single lost or swapped reading shifts all that follow and fails here.
    for (int i = 0; i < all.size(); ++i) {
        const auto& r = all[i];
        QCOMPARE(r.value("topic").toString(), cycle[i % 4]);
        QCOMPARE(r.value("station").toInt(), i % 4 < 2 ? 1 : 2);
        QCOMPARE(r.value("name").toString(), i % 2 ? QString("temp-ch2") : QString("temp-ch1"));
        QCOMPARE(r.value("value").toDouble(), i % 2 ? 24.8 : 25.3);
        QCOMPARE(r.value("unit").toString(), QString("°C"));
        QCOMPARE(r.value("line").toString(), link);
        // Compares with the same channel of the same station one cycle earlier, four places back.
        // Direct neighbours will not do, as two channels read in one request may carry the same
        // time.
        if (i >= 4)
            QVERIFY(r.value("time").toString() > all[i - 4].value("time").toString());
        const auto time = r.value("time").toString();
        // From the last reading delivered on: its sibling of the same request may be queued.
        if (time >= downAt && time < upAt)
            ++duringOutage;
    }
    // Every reading queued while the broker was away came through.
    QVERIFY2(duringOutage >= queued, qPrintable(QString::number(duringOutage)));
    // The count may be higher than the number queued, since it takes in the last reading delivered
    // before the outage and those polled between the last look at the queue and upAt.
    qInfo("%d readings in order, %d of them polled while the broker was away", published,
          duringOutage);
    // The clean end: the offline status, retained, and the port closed.
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(subscriber).value("state").toString(), QString("offline"),
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("port closed"), kWaitMs);
}

void tst_Mk64dServe::prometheusReadsTheTemperaturesBack() {
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({"--address", "1", "--address", "2"}), sim.log().constData());
    const quint16 metricsPort = freeLoopbackPort();
    ServeProcess serve;
    // The stations are given as a range here, not as a list, and --metrics gets a port without a
    // host.
    QVERIFY(serve.start({"--port", link, "serve", "all", "--addresses", "1-2", "--interval", "200",
                         "--metrics", QString::number(metricsPort)}));
    QTRY_COMPARE_WITH_TIMEOUT(metric(metricsPort, "mk64d_port_open"), QString("1"), kWaitMs);

    Prometheus prometheus(metricsPort);
    QVERIFY2(prometheus.start(), prometheus.log().constData());
    // Turns the answer to an instant query into a map from "station/channel" to the value. Each
    // result carries its labels under metric and a pair under value: the time first, then the
    // sample as text, hence at(1). The map makes the order of the results irrelevant.
    const auto temperatures = [&] {
        QMap<QString, QString> out;
        const auto doc = json(prometheus.query("mk64d_temperature_celsius"));
        for (const auto& item : doc.value("data").toObject().value("result").toArray()) {
            const auto labels = item.toObject().value("metric").toObject();
            out[labels.value("station").toString() + "/" + labels.value("channel").toString()] =
                item.toObject().value("value").toArray().at(1).toString();
        }
        return out;
    };
    // The whole map is compared, so a missing series keeps the wait going just as a wrong value or
    // one series too many does.
    const QMap<QString, QString> expected{
        {"1/1", "25.3"}, {"1/2", "24.8"}, {"2/1", "25.3"}, {"2/2", "24.8"}};
    QTRY_COMPARE_WITH_TIMEOUT(temperatures(), expected, kWaitMs);

    // promtool check metrics reads an exposition from standard input and complains about its form
    // and its naming. Both output channels are merged so that a complaint is seen wherever it is
    // written.
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    QVERIFY(promtool.waitForStarted());
    const auto scrape = httpGet(metricsPort, "/metrics").body;
    // These two show that the scrape holds more than the channel temperatures, so promtool gets to
    // judge the board temperature and the sensor type as well.
    QVERIFY(scrape.contains("mk64d_board_temperature_celsius{"));
    QVERIFY(scrape.contains("mk64d_sensor_type_info{"));
    promtool.write(scrape);
    // promtool reads until the end of its input, so without closing the channel it would wait and
    // waitForFinished() would run out.
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(20000));
    const auto said = promtool.readAll();
    // Silence is asked for besides exit code 0, so that a remark which does not change the exit
    // code fails the test too.
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    QCOMPARE(serve.terminate(), 0);
}

void tst_Mk64dServe::silentModuleAndVanishedPortAndBack() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    // Subscribes to the status topic alone, so the first message received is the first status; the
    // check of the port's opening state depends on that.
    Subscriber subscriber("tst-serve-status", broker.port(), "bench/status", true);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({"--address", "1", "--address", "2"}), sim.log().constData());
    const quint16 metricsPort = freeLoopbackPort();
    ServeProcess serve;
    // The short --timeout lets a request to a silent module fail after 100 ms, so the change to
    // time-out shows soon after the simulator is paused.
    QVERIFY(
        serve.start({"--port", link, "--timeout", "100", "serve", "temp-ch1", "--addresses", "1,2",
                     "--interval", "200", "--metrics", QString("127.0.0.1:%1").arg(metricsPort),
                     "--mqtt", QString("mqtt://127.0.0.1:%1/bench").arg(broker.port())}));
    // Left open after the station on purpose: the same start matches a series that ends there and
    // one with further labels, such as the temperature with its channel. The quote after the 1
    // keeps station 10 from matching.
    const QString s1 = "{line=\"" + link + "\",station=\"1\"";
    // The word for one station in the latest status, whose stations object is keyed by the address
    // as text. It is empty while no status names the station.
    const auto stationWord = [&](const char* station) {
        return lastStatus(subscriber).value("stations").toObject().value(station).toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(stationWord("1"), QString("ok"), kWaitMs);
    QCOMPARE(lastStatus(subscriber).value("state").toString(), QString("online"));
    QCOMPARE(lastStatus(subscriber).value("port").toString(), QString("open"));
    // Before the first open settled, the port was being opened, not gone (the status is the
    // latest state: one that came before the broker's answer is not sent).
    const auto firstStatus = json(subscriber.messages().constFirst().payload);
    QVERIFY2(QStringList({"opening", "open"}).contains(firstStatus.value("port").toString()),
             qPrintable(firstStatus.value("port").toString()));

    // The modules stop answering.
    sim.pause();
    // One simulator plays both modules, so pausing it silences both stations while the port itself
    // stays open.
    QTRY_COMPARE_WITH_TIMEOUT(stationWord("1"), QString("time-out"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stationWord("2"), QString("time-out"), kWaitMs);
    // Read once, without a wait. This relies on serve having its metrics up to date by the time
    // the status that tells of the time-out is out.
    QCOMPARE(metric(metricsPort, "mk64d_station_up" + s1), QString("0"));
    QVERIFY(metric(metricsPort, "mk64d_timeouts_total" + s1).toInt() >= 1);
    // The series has to be gone, not frozen at its last value: a scrape that still gave 25.3 would
    // make a dead module look like a steady temperature.
    QCOMPARE(metric(metricsPort, "mk64d_temperature_celsius" + s1), QString());
    sim.resume();
    QTRY_COMPARE_WITH_TIMEOUT(stationWord("1"), QString("ok"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(metric(metricsPort, "mk64d_temperature_celsius" + s1),
                              QString("25.3"), kWaitMs);

    // The line's adapter goes away and comes back at the same path.
    sim.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(subscriber).value("port").toString(), QString("gone"),
                              kWaitMs);
    // The word differs from the time-out above, so a reader of the status can tell a lost adapter
    // from a module that does not answer.
    QCOMPARE(stationWord("1"), QString("port-gone"));
    QCOMPARE(metric(metricsPort, "mk64d_port_open"), QString("0"));
    // Exactly one loss: the pause before, with the port still there, must not have been counted as
    // one.
    QCOMPARE(metric(metricsPort, "mk64d_port_losses_total"), QString("1"));
    QCOMPARE(metric(metricsPort, "mk64d_temperature_celsius" + s1), QString());
    // serve is not restarted or told anything. It has to find the port again by its path and take
    // up polling by itself.
    QVERIFY(sim.start({"--address", "1", "--address", "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(subscriber).value("port").toString(), QString("open"),
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stationWord("2"), QString("ok"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(metric(metricsPort, "mk64d_temperature_celsius" + s1),
                              QString("25.3"), kWaitMs);

    // Killed outright, the service leaves its last will on the status topic.
    serve.kill();
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(subscriber).value("state").toString(), QString("offline"),
                              kWaitMs);
}

// Each row gives the arguments and the texts that must all appear in the help printed for them.
void tst_Mk64dServe::helpCoversServe_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("serve --help") << QStringList{"serve", "--help"}
                                  << QStringList{"--addresses",
                                                 "--interval",
                                                 "--metrics",
                                                 "--mqtt",
                                                 "--client-id",
                                                 "--queue",
                                                 "--port",
                                                 "SIGTERM",
                                                 "--mqtt-password-file",
                                                 "MK64D_MQTT_PASSWORD",
                                                 "--mqtt-ca",
                                                 "--mqtt-cert",
                                                 "--mqtt-key",
                                                 "--ha-discovery",
                                                 "--ha-prefix"};
    QTest::newRow("overview") << QStringList{"--help"} << QStringList{"serve NAME", "watch"};
    // watch and serve both take --interval: each finds its own.
    QTest::newRow("watch --help") << QStringList{"watch", "--help"} << QStringList{"--interval"};
}

// Help that was asked for is a success: it goes to standard output with exit code 0, and nothing
// may appear on standard error.
void tst_Mk64dServe::helpCoversServe() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, shown);
    QProcess process;
    process.start(MK64D_PATH, arguments);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 0);
    const auto out = QString::fromUtf8(process.readAllStandardOutput());
    for (const auto& text : shown)
        QVERIFY2(out.contains(text), qPrintable(text + " missing in:\n" + out));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
}

// Each row is a command line and a part of the message it must be refused with. A row should hold
// one mistake only, which is why many carry --metrics 0: without an endpoint they could be refused
// for that instead.
void tst_Mk64dServe::refusesABadCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The common start of nearly all rows. /dev/null gives --port a path that exists; no row needs
    // a working line behind it, since serve must refuse before it polls.
    const QStringList port{"--port", "/dev/null", "serve"};
    QTest::newRow("no register") << port + QStringList{"--metrics", "0"} << "name the registers";
    QTest::newRow("unknown register")
        << port + QStringList{"temp-ch3", "--metrics", "0"} << "unknown register 'temp-ch3'";
    QTest::newRow("write only") << port + QStringList{"setting-mode", "--metrics", "0"}
                                << "setting-mode is write only";
    QTest::newRow("no endpoint") << port + QStringList{"temp-ch1"} << "--metrics HOST:PORT";
    // Address 0 is the broadcast address in Modbus, which no device answers, so a range that
    // begins there is refused, while 1-2 is accepted elsewhere in these tests.
    QTest::newRow("bad stations") << port + QStringList{"temp-ch1", "--addresses", "0-3",
                                                        "--metrics", "0"}
                                  << "--addresses";
    QTest::newRow("bad interval") << port + QStringList{"temp-ch1", "--interval", "-1", "--metrics",
                                                        "0"}
                                  << "--interval";
    QTest::newRow("bad metrics address")
        << port + QStringList{"temp-ch1", "--metrics", "x:1"} << "bad listen address";
    // Not an address of this host (a documentation address): the system's reason is told.
    QTest::newRow("metrics address elsewhere")
        << port + QStringList{"temp-ch1", "--metrics", "192.0.2.1:9464"}
        << "cannot listen on 192.0.2.1:9464: The address is not available";
    QTest::newRow("bad MQTT address")
        << port + QStringList{"temp-ch1", "--mqtt", "tcp://b/x"} << "bad MQTT address";
    QTest::newRow("bad queue") << port +
                                      QStringList{"temp-ch1", "--mqtt", "mqtt://b", "--queue", "0"}
                               << "--queue";
    QTest::newRow("no port") << QStringList{"serve", "temp-ch1", "--metrics", "0"} << "--port";
    QTest::newRow("empty line name")
        << port + QStringList{"temp-ch1", "--metrics", "0", "--line-name", ""}
        << "--line-name needs a name of 1 to 64 characters";
    // One character more than the longest name allowed, to pin the limit of 64 from above.
    QTest::newRow("long line name")
        << port + QStringList{"temp-ch1", "--metrics", "0", "--line-name", QString(65, 'x')}
        << "--line-name needs a name of 1 to 64 characters";
    QTest::newRow("line name with a line feed")
        << port + QStringList{"temp-ch1", "--metrics", "0", "--line-name", "a\nb"}
        << "--line-name takes no control characters";

    // Starting points for the broker rows: a register to poll, then a broker with and without TLS.
    // In alice@b/p, alice is the user, b the host and p the topic prefix. The host need not exist,
    // as the refusal comes first.
    const QStringList t = port + QStringList{"temp-ch1"};
    const QStringList mqtt = t + QStringList{"--mqtt", "mqtt://alice@b/p"};
    const QStringList mqtts = t + QStringList{"--mqtt", "mqtts://alice@b/p"};
    // Other users of the machine can read a command line in the process list, so a password in the
    // address is refused, and the message names the two other ways to give it.
    QTest::newRow("password in the address")
        << t + QStringList{"--mqtt", "mqtt://alice:s3cret@b/p"}
        << "give it with --mqtt-password-file FILE or in the environment variable";
    // Topics that begin with $ are set aside for the broker's own use in MQTT.
    QTest::newRow("$SYS prefix") << t + QStringList{"--mqtt", "mqtt://b/$SYS/p"}
                                 << "cannot begin with $";
    // The prefix is percent-decoded, so a%00b becomes an a, the character U+0000 and a b. MQTT
    // does not allow U+0000 in a topic.
    QTest::newRow("NUL in the prefix")
        << t + QStringList{"--mqtt", "mqtt://b/a%00b"} << "control characters (U+0000";
    QFile open(dir.filePath("open-password"));
    open.open(QIODevice::WriteOnly);
    open.write("s3cret\n");
    open.close();
    // Set explicitly, so the result does not depend on the umask: 0600 for the owner, 0040 for the
    // group and 0004 for others give the 0644 of the message. The file stays in dir, because the
    // rows run only after this function has returned.
    open.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                        QFile::ReadGroup | QFile::ReadOther);
    QTest::newRow("password file others can read")
        << mqtt + QStringList{"--mqtt-password-file", open.fileName()}
        << "other users can read it (mode 0644)";
    QTest::newRow("no password file")
        << mqtt + QStringList{"--mqtt-password-file", dir.filePath("none")} << "no such file";
    // MK64D_PATH stands in for a certificate simply because that file surely exists, so the
    // address without TLS is the only thing to complain about.
    QTest::newRow("CA without TLS")
        << mqtt + QStringList{"--mqtt-ca", MK64D_PATH} << "--mqtt-ca needs an mqtts:// address";
    QTest::newRow("certificate without key") << mqtts + QStringList{"--mqtt-cert", MK64D_PATH}
                                             << "--mqtt-cert and --mqtt-key go together";
    QTest::newRow("CA that cannot be read")
        << mqtts + QStringList{"--mqtt-ca", dir.filePath("none.crt")} << "none.crt";
    QTest::newRow("discovery without MQTT")
        << t + QStringList{"--metrics", "0", "--ha-discovery"} << "--ha-discovery needs --mqtt";
    QTest::newRow("discovery prefix alone")
        << mqtt + QStringList{"--ha-prefix", "ha"} << "--ha-prefix needs --ha-discovery";
    QTest::newRow("bad discovery prefix")
        << mqtt + QStringList{"--ha-discovery", "--ha-prefix", "ha/#"} << "no + or #";
    // Writes from a broker that lets anyone in would let anyone set the module.
    const QStringList offsets = port + QStringList{"offset-ch1"};
    const QString noLogin = "--mqtt-writes needs a login to the broker";
    QTest::newRow("writes without MQTT")
        << offsets + QStringList{"--metrics", "0", "--mqtt-writes"} << "--mqtt-writes needs --mqtt";
    QTest::newRow("writes without a login")
        << offsets + QStringList{"--mqtt", "mqtt://b/p", "--mqtt-writes", "--ha-discovery"}
        << noLogin;
    // A user name alone is not a login. serve inherits the test's environment, so this row needs
    // MK64D_MQTT_PASSWORD to be unset there.
    QTest::newRow("writes with a user and no password")
        << offsets + QStringList{"--mqtt", "mqtt://alice@b/p", "--mqtt-writes"} << noLogin;
    // TLS shows the client who the broker is, but does not by itself make the broker ask who the
    // client is, so it does not replace a login.
    QTest::newRow("writes over TLS without a login")
        << offsets + QStringList{"--mqtt", "mqtts://b/p", "--mqtt-writes"} << noLogin;
    // Readable by its owner only, unlike the file above, so it passes the permission check. With
    // the login complete, the next row is left with one mistake: temp-ch1 is not a setting that
    // can be written.
    QFile secret(dir.filePath("writes-password"));
    secret.open(QIODevice::WriteOnly);
    secret.write("s3cret\n");
    secret.close();
    secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("writes without a setting served")
        << t + QStringList{"--mqtt", "mqtt://alice@b/p", "--mqtt-password-file", secret.fileName(),
                           "--mqtt-writes"}
        << "--mqtt-writes needs offset-ch1, offset-ch2, sensor-type-ch1 or sensor-type-ch2";
}

void tst_Mk64dServe::refusesABadCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    process.start(MK64D_PATH, arguments);
    // serve runs until it is stopped, so a command line accepted by mistake shows here as a
    // process that does not end.
    QVERIFY(process.waitForFinished(kWaitMs));
    // Exit code 2 is the answer to a wrong command line in each of these rows, so a script can
    // tell it from a clean end, which gives 0.
    QCOMPARE(process.exitCode(), 2);
    const auto err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

// --metrics with port 0: the port the system chose is told, and /metrics answers there.
void tst_Mk64dServe::toldTheChosenMetricsPort() {
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({}), sim.log().constData());
    ServeProcess serve;
    QVERIFY(serve.start({"--port", link, "serve", "temp-ch1", "--metrics", "127.0.0.1:0"}));
    static const QRegularExpression told("/metrics on 127\\.0\\.0\\.1:(\\d+)\n");
    QRegularExpressionMatch match;
    // The match is assigned within the condition, so the one that ended the wait is still there to
    // take the port from.
    QTRY_VERIFY_WITH_TIMEOUT((match = told.match(QString::fromUtf8(serve.output()))).hasMatch(),
                             kWaitMs);
    const auto port = quint16(match.captured(1).toUInt());
    // A serve that just repeated the 0 it was given would match the pattern too.
    QVERIFY(port != 0);
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(port, "/metrics").status, 200, kWaitMs);
    QCOMPARE(serve.terminate(), 0);
}

// --line-name replaces the port in every series, the readings and the status; the build's
// version is a series of its own.
void tst_Mk64dServe::lineNameLabelsEverySeries() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-serve-line", broker.port(), "plant/#");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({}), sim.log().constData());
    const quint16 metricsPort = freeLoopbackPort();
    // The spaces and quotes are there to test the escaping: in the exposition format a quote
    // within a label value needs a backslash before it.
    const QString name = "hall 2 \"east\"";
    ServeProcess serve;
    QVERIFY(serve.start({"--port", link, "serve", "all", "--interval", "200", "--line-name", name,
                         "--metrics", QString::number(metricsPort), "--mqtt",
                         QString("mqtt://127.0.0.1:%1/plant").arg(broker.port())}));
    // The first temperature shows that the module has been read, so the scrape taken next holds
    // the series made from readings and not just those of the service itself.
    QTRY_VERIFY_WITH_TIMEOUT(!metric(metricsPort, "mk64d_temperature_celsius").isEmpty(), kWaitMs);
    const auto scrape = QString::fromUtf8(httpGet(metricsPort, "/metrics").body);
    // The label as it stands in the scrape, line="hall 2 \"east\"", with the backslashes being
    // part of the text.
    const QString label = "line=\"hall 2 \\\"east\\\"\"";
    int series = 0;
    // Comment and empty lines are skipped; each remaining line is a series. It must have the new
    // name and must not mention the port's path, so a metric added without the line label fails
    // here.
    for (const auto& line : scrape.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        ++series;
        QVERIFY2(line.contains(label) && !line.contains(link), qPrintable(line));
    }
    // Without a lower bound an empty scrape would pass, since the loop would have had nothing to
    // check.
    QVERIFY(series > 20);
    QProcess version;
    version.start(MK64D_PATH, {"--version"});
    QVERIFY(version.waitForFinished(kWaitMs));
    // The program's name is the first word of the version line, and section(' ', 1) keeps all that
    // follows it.
    const auto number =
        QString::fromUtf8(version.readAllStandardOutput()).trimmed().section(' ', 1);
    QVERIFY(!number.isEmpty());
    // The line feeds on both sides pin the whole line, so the value is exactly 1. Passing both
    // texts to one arg() call fills them in together, so a % in the first could not be taken for a
    // place marker.
    QVERIFY2(
        scrape.contains(QString("\nmk64d_build_info{version=\"%1\",%2} 1\n").arg(number, label)),
        qPrintable(scrape));

    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(subscriber).value("line").toString(), name, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.messages().size() > 3, kWaitMs);
    // Readings and statuses alike: each message under the prefix has to carry the name.
    for (const auto& m : subscriber.messages())
        QCOMPARE(json(m.payload).value("line").toString(), name);
    QCOMPARE(serve.terminate(), 0);
}

// The gateway answers for unit 9, which is not on its line, with exception 11 after its own
// time-out: the station rests as a silent one does, and unit 1 is polled on.
void tst_Mk64dServe::deadUnitBehindAGatewayRests() {
    GatewayPeer gateway({1}, 5, 100);
    const quint16 port = gateway.listen();
    QVERIFY(port != 0);
    // This line is reached over TCP, so no simulator and no link is needed. The same text is the
    // value of the line label in the metrics.
    const QString line = QString("modbus-tcp://127.0.0.1:%1").arg(port);
    const quint16 metricsPort = freeLoopbackPort();
    ServeProcess serve;
    // With --interval 0 one cycle follows the other without a pause, so the many requests waited
    // for below come quickly. The time-out of 1000 ms leaves the gateway time to send its
    // exception first; otherwise the failures would count as time-outs.
    QVERIFY(serve.start({"--port", line, "--timeout", "1000", "serve", "temp-ch1", "--addresses",
                         "1,9", "--interval", "0", "--metrics", QString::number(metricsPort)}));
    // Gives the full label set up to the closing brace, so only the series with exactly these
    // labels matches.
    const auto at = [&](const QString& name, int station) {
        return metric(metricsPort,
                      QString("%1{line=\"%2\",station=\"%3\"}").arg(name, line).arg(station));
    };
    QTRY_COMPARE_WITH_TIMEOUT(at("mk64d_station_resting", 9), QString("1"), kWaitMs);
    QCOMPARE(at("mk64d_station_up", 9), QString("0"));
    QCOMPARE(at("mk64d_timeouts_total", 9), QString("0"));
    // Three failures in a row put the station to rest. The two more allowed leave room for
    // requests made before this scrape is taken.
    const int refused = at("mk64d_exceptions_total", 9).toInt();
    QVERIFY2(refused >= 3 && refused <= 5, qPrintable(QString::number(refused)));
    QCOMPARE(at("mk64d_station_resting", 1), QString("0"));
    // While 9 rests, unit 1 is asked many times for each time 9 is.
    const int before = at("mk64d_requests_total", 1).toInt();
    // Fifty further requests to unit 1 are the measure of time here, not the clock: a loaded
    // machine takes longer for them but gives the same answer.
    QTRY_VERIFY_WITH_TIMEOUT(at("mk64d_requests_total", 1).toInt() > before + 50, kWaitMs);
    // In that time unit 9 may have been tried again at most twice. If it were still polled in each
    // cycle, its count would have grown about as much as that of unit 1.
    QVERIFY(at("mk64d_exceptions_total", 9).toInt() <= refused + 2);
    QCOMPARE(at("mk64d_station_up", 1), QString("1"));
    QVERIFY2(serve.output().contains("station 9 did not answer 3 requests in a row: resting"),
             serve.output().constData());
    QCOMPARE(serve.terminate(), 0);
}

void tst_Mk64dServe::loginOverTlsWithDiscovery() {
    // The broker wants a login on both its listeners; the service comes over TLS, checking the
    // broker's certificate against the test's CA, and announces every station's registers.
    for (const char* tool : {"openssl", "mosquitto_passwd"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    QTemporaryDir pki;
    // The helpers return an empty text on success and otherwise what went wrong, which is then
    // shown as the failure message.
    QString made = makeCertificates(pki.path());
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QString passwords = pki.filePath("passwords");
    made = makePasswordFile(passwords, "alice", "s3cret pass");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const quint16 tlsPort = freeLoopbackPort();
    const auto file = [&](const QString& name) { return pki.filePath(name).toUtf8(); };
    // The added lines open a second listener. In mosquitto's configuration the certificate options
    // belong to the listener named before them, so the broker's first port stays without TLS,
    // while the login is asked for on both.
    Broker broker("allow_anonymous false\npassword_file " + passwords.toUtf8() + "\nlistener " +
                  QByteArray::number(tlsPort) + " 127.0.0.1\ncafile " + file("ca.crt") +
                  "\ncertfile " + file("server.crt") + "\nkeyfile " + file("server.key") + "\n");
    QVERIFY2(broker.start(), broker.log().constData());
    // The TLS listener has its own port, so it is waited for separately before serve is sent
    // there.
    QVERIFY(waitForListener(tlsPort, kWaitMs));
    // Uses the plain listener, so the test's own client needs no CA. It still has to log in.
    Subscriber subscriber("tst-serve-ha", broker.port(), "#", true, "alice", "s3cret pass");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({"--address", "1", "--address", "2"}), sim.log().constData());

    QFile secret(dir.filePath("mqtt-password"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    // The file ends with a line feed as an editor would leave it, while the broker's password has
    // none, so the login succeeds only if serve drops it.
    secret.write("s3cret pass\n");
    secret.close();
    QVERIFY(secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                  QFile::WriteUser));
    ServeProcess serve;
    QVERIFY(serve.start(
        {"--port", link, "serve", "temp-ch1", "parity", "--addresses", "1,2", "--interval", "200",
         "--mqtt", QString("mqtts://alice@127.0.0.1:%1/bench").arg(tlsPort), "--mqtt-ca",
         pki.filePath("ca.crt"), "--mqtt-password-file", secret.fileName(), "--ha-discovery"}));
    // Keyed by topic, so a configuration sent twice counts once and its last version is kept. The
    // prefix homeassistant is the one used when --ha-prefix is not given.
    const auto configs = [&] {
        QMap<QString, QJsonObject> out;
        for (const auto& m : subscriber.messages())
            if (m.topic.startsWith("homeassistant/"))
                out[m.topic] = json(m.payload);
        return out;
    };
    // Two registers on two stations: 2 x 2 = 4 configurations.
    QTRY_COMPARE_WITH_TIMEOUT(configs().size(), 4, kWaitMs);
    const auto lastOn = [&](const QString& topic) {
        QJsonObject last;
        for (const auto& m : subscriber.messages())
            if (m.topic == topic)
                last = json(m.payload);
        return last;
    };
    // asKeyValueRange() takes over the temporary map, so it lives as long as the loop does, even
    // while the waits inside let new messages in.
    for (const auto& [topic, config] : configs().asKeyValueRange()) {
        QVERIFY2(topic.endsWith("/config"), qPrintable(topic));
        // The state topic carries the readings, and the value the template takes is there.
        const QString state = config.value("state_topic").toString();
        QTRY_VERIFY_WITH_TIMEOUT(!lastOn(state).isEmpty(), kWaitMs);
        const auto reading = lastOn(state);
        QVERIFY(reading.contains("value"));
        // The raw register value has to be a number for both registers, whatever form the value
        // beside it takes.
        QVERIFY(reading.value("raw").isDouble());
        QCOMPARE(config.value("value_template").toString(), QString("{{ value_json.value }}"));
        // The service's status topic comes first in the list and the station's own topic last; the
        // two checks below depend on that order.
        const auto availability = config.value("availability").toArray();
        QCOMPARE(availability.first().toObject().value("topic").toString(),
                 QString("bench/status"));
        // The station's own availability topic says it answers.
        const QString own = availability.last().toObject().value("topic").toString();
        // The station's topic carries plain text. lastOn() would turn that into an empty object,
        // so the bytes are looked at directly.
        const auto lastRaw = [&] {
            QByteArray last;
            for (const auto& m : subscriber.messages())
                if (m.topic == own)
                    last = m.payload;
            return last;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastRaw(), QByteArray("online"), kWaitMs);
    }
    // The topic can be written out in full although link lies in a directory with a random name,
    // so the identifier in it cannot come from the port's path. It must stay the same from run to
    // run, or retained configurations would pile up under new topics.
    const auto temperature =
        configs().value("homeassistant/sensor/mk64d_bench_e5c89c52_2/temp-ch1/config");
    QCOMPARE(temperature.value("device_class").toString(), QString("temperature"));
    // The raw value counts tenths of a degree: 253 is 25.3.
    QCOMPARE(lastOn("bench/2/temp-ch1").value("value").toDouble(), 25.3);
    QCOMPARE(lastOn("bench/2/temp-ch1").value("raw").toInt(), 253);
    QCOMPARE(lastOn("bench/status").value("state").toString(), QString("online"));

    // At the end the status goes offline and the configurations stay, retained.
    QCOMPARE(serve.terminate(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(lastOn("bench/status").value("state").toString(), QString("offline"),
                              kWaitMs);
    // Joins after serve has ended, so the broker can only give it what it kept. The four
    // configurations arrive here only if they were published as retained.
    Subscriber late("tst-serve-ha-late", broker.port(), "homeassistant/#", true, "alice",
                    "s3cret pass");
    QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 4, kWaitMs);
    QVERIFY2(!serve.output().contains("refused"), serve.output().constData());
}

void tst_Mk64dServe::writesFromACommandTopic() {
    // Home Assistant's number entity publishes the value chosen on its command topic; serve
    // writes it to mk64d-sim, reads it back and publishes it on the entity's state topic.
    for (const char* tool : {"mosquitto_passwd", "mosquitto_pub"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    QTemporaryDir folder;
    const QString passwords = folder.filePath("passwords");
    const QString made = makePasswordFile(passwords, "alice", "s3cret pass");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    // A login is required because serve refuses --mqtt-writes without one.
    Broker broker("allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n");
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber home("tst-serve-home", broker.port(), "#", true, "alice", "s3cret pass");
    QTRY_VERIFY_WITH_TIMEOUT(home.connected(), kWaitMs);
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({}), sim.log().constData());
    QFile secret(dir.filePath("mqtt-password"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("s3cret pass\n");
    secret.close();
    QVERIFY(secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ServeProcess serve;
    QVERIFY(serve.start(
        {"--port", link, "serve", "offset-ch1", "sensor-type-ch1", "--interval", "200", "--mqtt",
         QString("mqtt://alice@127.0.0.1:%1/bench").arg(broker.port()), "--mqtt-password-file",
         secret.fileName(), "--ha-discovery", "--mqtt-writes"}));
    // The latest message on a topic. With a key, only messages that contain it count: "write"
    // picks out the answers to commands from among the polled readings that keep arriving on the
    // same topic.
    const auto last = [&](const QString& topic, const char* key = nullptr) {
        QJsonObject out;
        for (const auto& m : home.messages())
            if (m.topic == topic && (!key || json(m.payload).contains(key)))
                out = json(m.payload);
        return out;
    };
    // The part of the topic between the prefix and the register's name is left open, so the test
    // does not depend on how the device's identifier is formed.
    const auto numberConfig = [&] {
        for (const auto& m : home.messages())
            if (m.topic.startsWith("homeassistant/number/") &&
                m.topic.endsWith("/offset-ch1/config"))
                return json(m.payload);
        return QJsonObject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!numberConfig().isEmpty(), kWaitMs);
    // Taken from the configuration, as Home Assistant itself would do it, and only then compared
    // with the expected text.
    const QString command = numberConfig().value("command_topic").toString();
    QCOMPARE(command, QString("bench/1/offset-ch1/set"));
    // The wait that follows uses -1 as the default for a missing value. Without it, an absent
    // reading would give 0.0 and pass for the offset of 0 expected.
    const QString state = numberConfig().value("state_topic").toString();
    // serve subscribes before it publishes its first reading on the same connection: once a
    // reading is here, the subscription is in place.
    QTRY_COMPARE_WITH_TIMEOUT(last(state).value("value").toDouble(-1), 0.0, kWaitMs);

    QString pub = publishOnce(broker.port(), "alice", "s3cret pass", command, "3.2");
    QVERIFY2(pub.isEmpty(), qPrintable(pub));
    // Polled readings go on arriving meanwhile, so the wait is for a message with a write part and
    // not just for the next one.
    QTRY_VERIFY_WITH_TIMEOUT(!last(state, "write").isEmpty(), kWaitMs);
    auto written = last(state, "write");
    QCOMPARE(written.value("write").toObject().value("status").toString(), QString("confirmed"));
    QCOMPARE(written.value("value").toDouble(), 3.2);
    // The poll reads the module's new value from then on.
    const int seen = int(home.messages().size());
    QTRY_VERIFY_WITH_TIMEOUT(home.messages().size() > seen + 4, kWaitMs);
    // In tenths again: 3.2 was written as 32.
    QCOMPARE(last(state).value("raw").toInt(), 32);

    // A thermocouple type the module does not have: told, and the module keeps its own.
    pub = publishOnce(broker.port(), "alice", "s3cret pass", "bench/1/sensor-type-ch1/set", "Q");
    QVERIFY2(pub.isEmpty(), qPrintable(pub));
    // The operator learns of the refusal on serve's own output. The client that sent the command
    // learns of it from the state topic, which is checked next.
    QTRY_VERIFY_WITH_TIMEOUT(
        serve.output().contains("ignored a command on bench/1/sensor-type-ch1/set"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(last("bench/1/sensor-type-ch1", "write")
                                  .value("write")
                                  .toObject()
                                  .value("status")
                                  .toString(),
                              QString("not-sent"), kWaitMs);
    // Asked without a key, so this is the latest message of either kind, and it must still give
    // the type the module had before.
    QCOMPARE(last("bench/1/sensor-type-ch1").value("value").toString(), QString("K"));
    QCOMPARE(serve.terminate(), 0);
}

void tst_Mk64dServe::refusedLoginIsTold() {
    if (QStandardPaths::findExecutable("mosquitto_passwd").isEmpty())
        QSKIP("mosquitto_passwd is not installed");
    QTemporaryDir folder;
    const QString passwords = folder.filePath("passwords");
    const QString made = makePasswordFile(passwords, "alice", "s3cret pass");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    Broker broker("allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n");
    QVERIFY2(broker.start(), broker.log().constData());
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({}), sim.log().constData());
    const quint16 metricsPort = freeLoopbackPort();
    auto environment = QProcessEnvironment::systemEnvironment();
    // The password comes from the environment this time, not from a file, and is a wrong one for
    // alice.
    environment.insert("MK64D_MQTT_PASSWORD", "guess");
    ServeProcess serve;
    QVERIFY(serve.start({"--port", link, "serve", "temp-ch1", "--interval", "200", "--metrics",
                         QString::number(metricsPort), "--mqtt",
                         QString("mqtt://alice@127.0.0.1:%1/bench").arg(broker.port())},
                        environment));
    QTRY_VERIFY_WITH_TIMEOUT(serve.output().contains("refused the connection"), kWaitMs);
    const auto said = QString::fromUtf8(serve.output());
    QVERIFY2(said.contains("mk64d serve: the MQTT broker 127.0.0.1:") &&
                 said.contains("Not authorized (user alice)"),
             qPrintable(said));
    // A TCP connection that ends in a refused login does not count as connected.
    QCOMPARE(metric(metricsPort, "mk64d_mqtt_connected"), QString("0"));
    // Polling goes on; the readings wait in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(metric(metricsPort, "mk64d_mqtt_queued_readings").toInt() >= 3,
                             kWaitMs);
    QCOMPARE(serve.terminate(), 0);
    // The refusal is told once however many attempts have been made by now; otherwise a wrong
    // password would fill the log for as long as the service runs.
    QCOMPARE(QString::fromUtf8(serve.output()).count("refused the connection"), 1);
}

void tst_Mk64dServe::silentBrokerIsToldOnce() {
    // A listener that takes the connection and never answers CONNECT.
    QTcpServer silent;
    // Port 0 lets the system choose a free one, which serverPort() gives to serve below.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QList<QTcpSocket*> held;
    // Called while the QTRY waits run the event loop. The inner loop takes all connections that
    // are pending, until nextPendingConnection() gives null. The sockets are left open, because
    // closing one would be a different fault from a broker that stays silent.
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (auto* socket = silent.nextPendingConnection()) {
            ++connections;
            held << socket;
        }
    });
    SimLine sim(MK64D_SIM_PATH, link);
    QVERIFY2(sim.start({}), sim.log().constData());
    ServeProcess serve;
    // No --metrics here: a broker alone is enough of an endpoint for serve to start.
    QVERIFY(serve.start({"--port", link, "serve", "temp-ch1", "--mqtt",
                         QString("mqtt://127.0.0.1:%1/bench").arg(silent.serverPort())}));
    const QString told = "has not accepted the connection within 10 s";
    // The message comes after 10 s of silence, so this test takes at least that long.
    QTRY_VERIFY_WITH_TIMEOUT(serve.output().contains(told.toUtf8()), kWaitMs);
    // libmosquitto gives up on the CONNECT after its keep-alive time and tries again: the same
    // outage, told once.
    QTRY_VERIFY_WITH_TIMEOUT(connections >= 2, kWaitMs);
    // Counted only after the second connection, since before that there was no chance for the
    // message to be repeated.
    QCOMPARE(QString::fromUtf8(serve.output()).count(told), 1);
    QCOMPARE(serve.terminate(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed, but there is still an event
// loop for the sockets and waits. The moc include after it is needed because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Mk64dServe)
#include "tst_mk64dserve.moc"
