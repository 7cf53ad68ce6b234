// The text exposition of one line's service: values in their units, failed readings and the
// error value absent, counters per station, port and MQTT figures, and a text promtool accepts.
#include "serve/servemetrics.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Feeds ServeMetrics the events of a polled line and checks the Prometheus text it makes of them.
// Most cases are short step strings which apply() turns into calls in the order a request goes
// through: sent, its reading, ended. samples() then strips the text down to its sample lines for
// comparison. Further tests look at label escaping, the grouping of families, promtool's verdict
// and the reuse of an unchanged text. This name is the line label in those samples, and
// exposition_data() spells it out again, so the two must stay equal.
const QString kLine = "/dev/ttyUSB0";

// Steps, one per string:
//   "read STATION NAME WORD [TIME_MS]"   an answered request with that register's word
//   "fail STATION OUTCOME NAME..."       a request that ended in timeout|bad|exception|gone
//   "port open" / "port gone"
void apply(ServeMetrics& metrics, const QStringList& steps) {
    for (const auto& step : steps) {
        const auto words = step.split(' ');
        if (words[0] == "read") {
            const int station = words[1].toInt();
            // The request is counted here, when it is sent, and not when it ends; a read step
            // therefore adds one to mk64d_requests_total whatever its word means.
            metrics.requestSent(station);
            // The word may be written signed or unsigned, since both casts keep the low 16 bits:
            // -2048 becomes 0xF800, and 54321 passes through -11215 back to 54321. Without a time
            // in the step, the reading is stamped 1000 ms.
            metrics.reading({station, words[2], std::uint16_t(std::int16_t(words[3].toInt())),
                             words.size() > 4 ? words[4].toLongLong() : 1000});
            metrics.requestEnded(station, RequestOutcome::Answered, {words[2]});
        } else if (words[0] == "fail") {
            const int station = words[1].toInt();
            const QHash<QString, RequestOutcome> outcomes{{"timeout", RequestOutcome::TimedOut},
                                                          {"bad", RequestOutcome::BadFrame},
                                                          {"exception", RequestOutcome::Exception},
                                                          {"gone", RequestOutcome::PortGone}};
            // A vanished port ends the request before anything reaches the line, so requestSent()
            // is left out and the request counter must not move.
            if (outcomes.value(words[2]) != RequestOutcome::PortGone)
                metrics.requestSent(station);
            // The words after the outcome are the registers the request asked for; their values
            // are the ones that have to leave the exposition.
            metrics.requestEnded(station, outcomes.value(words[2]), words.mid(3));
        } else if (step == "port open") {
            metrics.setPortOpen(true);
        } else if (step == "port gone") {
            metrics.setPortOpen(false);
        } else {
            // QFAIL returns from apply() alone: the test is marked failed, but its slot runs on.
            QFAIL(qPrintable("unknown step " + step));
        }
    }
}

// Drops the HELP and TYPE lines and the empty piece after the last newline; the order of the
// samples is kept, which the family test relies on.
QStringList samples(const QByteArray& text) {
    QStringList out;
    for (const auto& line : QString::fromUtf8(text).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            out << line;
    return out;
}

} // namespace

// Every test builds its own ServeMetrics, so no counter or value carries over from one row to the
// next.
class tst_ServeMetrics : public QObject {
    Q_OBJECT
private slots:
    void exposition_data();
    void exposition();
    void labelValuesAreEscaped();
    void familiesAreDeclaredOnceBeforeTheirSamples();
    void promtoolAcceptsTheText();
    void madeOncePerChange_data();
    void madeOncePerChange();
};

void tst_ServeMetrics::exposition_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("present"); // whole sample lines
    QTest::addColumn<QStringList>("absent");  // no sample line starts with any of these

    // Opens the label set with the line label; the caller supplies the rest, closing brace
    // included. Rows under present add the value, rows under absent stop at the brace and so match
    // whatever value follows.
    const auto l = [](const QString& rest) { return QString("{line=\"/dev/ttyUSB0\"," + rest); };

    // Words are signed tenths of a degree: 253 gives 25.3 and -5 gives -0.5.
    QTest::newRow("channel temperatures in degrees")
        << QStringList{"read 1 temp-ch1 253", "read 1 temp-ch2 -5"}
        << QStringList{"mk64d_temperature_celsius" + l("station=\"1\",channel=\"1\"} 25.3"),
                       "mk64d_temperature_celsius" + l("station=\"1\",channel=\"2\"} -0.5")}
        << QStringList{};
    // The word -2048 is the measurement error. It has to remove channel 1's earlier 25.3, not
    // leave it standing as if current, while channel 2 keeps its 24.8.
    QTest::newRow("error value absent, the other channel stays")
        << QStringList{"read 3 temp-ch1 253", "read 3 temp-ch2 248", "read 3 temp-ch1 -2048"}
        << QStringList{"mk64d_temperature_celsius" + l("station=\"3\",channel=\"2\"} 24.8")}
        << QStringList{"mk64d_temperature_celsius" + l("station=\"3\",channel=\"1\"}")};
    QTest::newRow("board temperature and offsets")
        << QStringList{"read 2 board-temp 301", "read 2 offset-ch1 -128", "read 2 offset-ch2 127"}
        << QStringList{"mk64d_board_temperature_celsius" + l("station=\"2\"} 30.1"),
                       "mk64d_offset_celsius" + l("station=\"2\",channel=\"1\"} -12.8"),
                       "mk64d_offset_celsius" + l("station=\"2\",channel=\"2\"} 12.7")}
        << QStringList{};
    QTest::newRow("board error value absent")
        << QStringList{"read 2 board-temp -2048"} << QStringList{}
        << QStringList{"mk64d_board_temperature_celsius"};
    // Speed, stop bits and parity are indexes into lists: 11 stands for 115200 baud, 1 for 1.5
    // stop bits and 2 for even. Station address and random id are plain numbers, and 54321 shows
    // that the id is not taken as signed.
    QTest::newRow("line settings in their units")
        << QStringList{"read 1 line-speed 11", "read 1 stop-bits 1", "read 1 parity 2",
                       "read 1 station-address 17", "read 1 random-id 54321"}
        << QStringList{"mk64d_line_speed_baud" + l("station=\"1\"} 115200"),
                       "mk64d_stop_bit_length" + l("station=\"1\"} 1.5"),
                       "mk64d_parity_info" + l("station=\"1\",parity=\"even\"} 1"),
                       "mk64d_station_address" + l("station=\"1\"} 17"),
                       "mk64d_random_id" + l("station=\"1\"} 54321")}
        << QStringList{};
    // A sample's value can only be a number, so a text such as K goes into a label and the value
    // is a constant 1.
    QTest::newRow("sensor types as labels")
        << QStringList{"read 1 sensor-type-ch1 0", "read 1 sensor-type-ch2 7"}
        << QStringList{"mk64d_sensor_type_info" + l("station=\"1\",channel=\"1\",type=\"K\"} 1"),
                       "mk64d_sensor_type_info" + l("station=\"1\",channel=\"2\",type=\"N\"} 1")}
        << QStringList{};
    // An index with no entry gives no sample at all, neither the raw index nor a 0 that would pass
    // for a reading.
    QTest::newRow("index outside its list absent")
        << QStringList{"read 1 sensor-type-ch1 8", "read 1 parity 3", "read 1 stop-bits 3",
                       "read 1 line-speed 12"}
        << QStringList{}
        << QStringList{"mk64d_sensor_type_info", "mk64d_parity_info", "mk64d_stop_bit_length",
                       "mk64d_line_speed_baud"};
    // Two reads and the failed request make 3 requests. One time-out removes both channels,
    // because the request named both.
    QTest::newRow("time-out takes the values out and counts")
        << QStringList{"read 1 temp-ch1 253", "read 1 temp-ch2 248",
                       "fail 1 timeout temp-ch1 temp-ch2"}
        << QStringList{"mk64d_requests_total" + l("station=\"1\"} 3"),
                       "mk64d_timeouts_total" + l("station=\"1\"} 1"),
                       "mk64d_station_up" + l("station=\"1\"} 0")}
        << QStringList{"mk64d_temperature_celsius"};
    // A station seen once shows its other counters at 0, so a rate over them has a starting point
    // before the first failure.
    QTest::newRow("bad frames and exceptions counted per station")
        << QStringList{"fail 1 bad temp-ch1", "fail 1 bad temp-ch1", "fail 2 exception temp-ch1"}
        << QStringList{"mk64d_bad_frames_total" + l("station=\"1\"} 2"),
                       "mk64d_bad_frames_total" + l("station=\"2\"} 0"),
                       "mk64d_exceptions_total" + l("station=\"1\"} 0"),
                       "mk64d_exceptions_total" + l("station=\"2\"} 1"),
                       "mk64d_requests_total" + l("station=\"2\"} 1")}
        << QStringList{};
    // station_up follows the last request and returns to 1, while the time-out counter never goes
    // back. 250 is printed as 25, without a trailing .0.
    QTest::newRow("answered again after a failure")
        << QStringList{"fail 1 timeout temp-ch1", "read 1 temp-ch1 250"}
        << QStringList{"mk64d_temperature_celsius" + l("station=\"1\",channel=\"1\"} 25"),
                       "mk64d_station_up" + l("station=\"1\"} 1"),
                       "mk64d_timeouts_total" + l("station=\"1\"} 1")}
        << QStringList{};
    // Only the read was sent, so requests stay at 1, and a lost port is not counted as the
    // station's time-out.
    QTest::newRow("vanished port: values gone, nothing sent, loss counted")
        << QStringList{"port open", "read 1 temp-ch1 253", "port gone", "fail 1 gone temp-ch1"}
        << QStringList{"mk64d_port_open{line=\"/dev/ttyUSB0\"} 0",
                       "mk64d_port_losses_total{line=\"/dev/ttyUSB0\"} 1",
                       "mk64d_requests_total" + l("station=\"1\"} 1"),
                       "mk64d_timeouts_total" + l("station=\"1\"} 0")}
        << QStringList{"mk64d_temperature_celsius"};
    // A loss is counted at each change from open to gone, here two; opening again does not reset
    // the count.
    QTest::newRow("port back") << QStringList{"port open", "port gone", "port open", "port gone",
                                              "port open"}
                               << QStringList{"mk64d_port_open{line=\"/dev/ttyUSB0\"} 1",
                                              "mk64d_port_losses_total{line=\"/dev/ttyUSB0\"} 2"}
                               << QStringList{};
    // The error word a second later and the time-out after it both leave the time at the first
    // reading: 1798712510123 ms is shown as 1798712510.123 s.
    QTest::newRow("time of the last good reading in seconds")
        << QStringList{"read 1 temp-ch1 253 1798712510123", "read 1 temp-ch1 -2048 1798712511123",
                       "fail 1 timeout temp-ch1"}
        << QStringList{"mk64d_last_good_reading_timestamp_seconds" +
                       l("station=\"1\"} 1798712510.123")}
        << QStringList{};
    // An answer with the error word is no good reading, so the family stays empty instead of
    // showing time 0.
    QTest::newRow("no good reading, no time")
        << QStringList{"read 4 temp-ch1 -2048", "fail 4 timeout temp-ch2"} << QStringList{}
        << QStringList{"mk64d_last_good_reading_timestamp_seconds"};
}

void tst_ServeMetrics::exposition() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ServeMetrics metrics(kLine);
    apply(metrics, steps);
    const auto lines = samples(metrics.exposition());
    // Whole lines are compared, so the number format and the label order count too.
    for (const auto& line : present)
        QVERIFY2(lines.contains(line), qPrintable(line + " missing in:\n" + lines.join('\n')));
    for (const auto& start : absent)
        for (const auto& line : lines)
            QVERIFY2(!line.startsWith(start), qPrintable(line + " should be absent"));
}

// The line name holds backslashes, quotes and a real newline, the three characters the text format
// requires to be escaped in a label value. Left raw, the newline would split the sample in two.
void tst_ServeMetrics::labelValuesAreEscaped() {
    ServeMetrics metrics("C:\\ports\\\"one\"\nx");
    metrics.setPortOpen(true);
    const auto lines = samples(metrics.exposition());
    QVERIFY(lines.contains("mk64d_port_open{line=\"C:\\\\ports\\\\\\\"one\\\"\\nx\"} 1"));
}

void tst_ServeMetrics::familiesAreDeclaredOnceBeforeTheirSamples() {
    ServeMetrics metrics(kLine);
    // The MQTT families are checked below, so figures for them have to be set first.
    metrics.setMqtt({true, true, 3, 10, 1});
    // Stations and registers come deliberately out of order; writing samples in order of arrival
    // would break up the families.
    apply(metrics, {"read 2 temp-ch2 248", "read 1 temp-ch1 253", "read 1 offset-ch1 5",
                    "read 2 temp-ch1 250", "read 2 sensor-type-ch1 1", "read 1 sensor-type-ch2 2"});
    QSet<QString> declared;
    // The family declared last, the only one whose samples may appear at this point.
    QString current;
    QSet<QString> finished;
    // The brace is part of the pattern, so a sample without labels fails too.
    const QRegularExpression sampleName("^([a-z_0-9]+)\\{");
    for (const auto& line : QString::fromUtf8(metrics.exposition()).split('\n')) {
        if (line.startsWith("# TYPE ")) {
            const auto name = line.section(' ', 2, 2);
            QVERIFY2(!declared.contains(name), qPrintable(name + " declared twice"));
            declared.insert(name);
            if (!current.isEmpty())
                finished.insert(current);
            current = name;
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            const auto match = sampleName.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // With each family declared once, this also proves that its samples stand together: a
            // sample further down would meet another family's name.
            QCOMPARE(match.captured(1), current);
        }
    }
    QVERIFY(declared.contains("mk64d_mqtt_dropped_total"));
    // Both stations' temperatures sit in one family, stations in order.
    const auto lines = samples(metrics.exposition()).filter("mk64d_temperature_celsius");
    // Station 1 has one temperature and station 2 has two. Station 2's channel 2 was read first of
    // all, yet must come last.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].contains("station=\"1\""));
    QVERIFY(lines[2].contains("station=\"2\",channel=\"2\""));
}

// Fills the exposition with values of many registers, an error word, a time-out and an exception,
// so that promtool checks the names, help texts and types of many families at once.
void tst_ServeMetrics::promtoolAcceptsTheText() {
    ServeMetrics metrics(kLine);
    metrics.setMqtt({true, false, 10000, 12, 345});
    metrics.setPortOpen(true);
    apply(metrics,
          {"read 1 temp-ch1 253", "read 1 temp-ch2 248", "read 1 board-temp 301",
           "read 1 offset-ch1 -3", "read 1 offset-ch2 4", "read 1 station-address 1",
           "read 1 line-speed 5", "read 1 stop-bits 0", "read 1 parity 0", "read 1 random-id 4660",
           "read 1 sensor-type-ch1 0", "read 1 sensor-type-ch2 3", "read 2 temp-ch1 -2048",
           "fail 2 timeout temp-ch2", "fail 3 exception temp-ch1"});
    QProcess promtool;
    // Joins standard error to standard output, so that readAll() below catches findings on either.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    QVERIFY2(promtool.waitForStarted(), "promtool (Debian's prometheus package) is needed");
    promtool.write(metrics.exposition());
    // promtool reads its input to the end; unless the channel is closed it would wait until the
    // time limit.
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(20000));
    const auto said = promtool.readAll();
    // promtool prints lint findings and exits 0 on them too: nothing printed is the pass.
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

// Each change is shown at the next scrape, as a text made afresh from the same history shows
// it; between changes every scrape gets the very bytes made before.
void tst_ServeMetrics::madeOncePerChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("changes"); // the text differs from before

    QTest::newRow("station added") << "station 9" << true;
    QTest::newRow("request sent") << "sent 1" << true;
    QTest::newRow("reading") << "read 1 temp-ch1 260" << true;
    QTest::newRow("same word read") << "read 1 temp-ch1 253" << true; // counted, time moves
    QTest::newRow("request failed") << "fail 1 timeout temp-ch1" << true;
    QTest::newRow("resting") << "rest 1" << true;
    QTest::newRow("port gone") << "port gone" << true;
    QTest::newRow("MQTT figures") << "mqtt 5" << true;
    // The base history already set 3, so this call changes nothing and must not cause a new text.
    QTest::newRow("same MQTT figures") << "mqtt 3" << false;
}

void tst_ServeMetrics::madeOncePerChange() {
    QFETCH(QString, change);
    QFETCH(bool, changes);
    // The common history: station 1, an open port, one reading at 1000 ms and a set of MQTT
    // figures. It runs on both objects, so they differ only in whether a text was made before the
    // change.
    const auto base = [](ServeMetrics& metrics) {
        metrics.addStation(1);
        apply(metrics, {"port open", "read 1 temp-ch1 253 1000"});
        metrics.setMqtt({true, true, 3, 10, 0});
    };
    // Calls the setter directly for changes that apply() has no step for. A read gets the time
    // 2000 ms, so even the same word moves the last good time from 1 s to 2 s.
    const auto applyChange = [&](ServeMetrics& metrics) {
        const auto words = change.split(' ');
        if (words[0] == "station")
            metrics.addStation(words[1].toInt());
        else if (words[0] == "sent")
            metrics.requestSent(words[1].toInt());
        else if (words[0] == "rest")
            metrics.setResting(words[1].toInt(), true);
        else if (words[0] == "mqtt")
            metrics.setMqtt({true, true, words[1].toInt(), 10, 0});
        else
            apply(metrics, {words[0] == "read" ? change + " 2000" : change});
    };
    ServeMetrics metrics(kLine);
    base(metrics);
    const QByteArray before = metrics.exposition();
    // isSharedWith() is true only if both arrays use the same buffer, which shows the text was
    // kept; equal bytes alone would not tell it from one made again.
    QVERIFY(metrics.exposition().isSharedWith(before));

    applyChange(metrics);
    ServeMetrics fresh(kLine); // the same history, never shown before the change
    base(fresh);
    applyChange(fresh);
    const QByteArray after = metrics.exposition();
    // A change that failed to drop the kept text would show here as a difference from the fresh
    // object.
    QCOMPARE(after, fresh.exposition());
    QCOMPARE(after != before, changes);
    // An unchanged text must also be the old buffer, so setting equal figures may not discard it.
    QCOMPARE(after.isSharedWith(before), !changes);
    // The text made after the change is kept in its turn.
    QVERIFY(metrics.exposition().isSharedWith(after));
}

QTEST_GUILESS_MAIN(tst_ServeMetrics)
#include "tst_servemetrics.moc"
