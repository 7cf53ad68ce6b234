// mk64d trend against mk64d-sim on a pseudo-terminal, with the error value on every 5th
// request and no answer on every 7th: the chart's lines hold exactly the values of the CSV log,
// each time-out and error reading parts them, the figures are the CSV's, and --png writes the
// picture; the whole program does so with no display at all.
#include "client/commandcontext.h"
#include "client/runcompanion.h"
#include "platform/qtclock.h"
#include "platform/qtprecisetimer.h"
#include "platform/qttimer.h"
#include "trend/trendchart.h"
#include "trend/trendcommand.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// mk64d-sim serving a link in `dir`; stopped whatever happens.
class Sim {
public:
    Sim(const QString& dir, const QStringList& extra) : m_link(dir + "/mk64d") {
        m_process.start(MK64D_SIM_PATH, QStringList{"--link", m_link} + extra);
    }
    ~Sim() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitReady() {
        return m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == m_link;
    }
    QString link() const { return m_link; }

private:
    QString m_link;
    QProcess m_process;
};

struct CsvLine {
    qint64 ms = 0;
    QStringList values; // per register: "25.3", "error", or empty
    QString status;
};

std::vector<CsvLine> readCsv(const QString& path, int registers) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::vector<CsvLine> lines;
    const QStringList all = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QStringList fields = all[i].split(',');
        CsvLine line;
        line.ms = QDateTime::fromString(fields.value(0), Qt::ISODateWithMs).toMSecsSinceEpoch();
        line.values = fields.mid(1, registers);
        line.status = fields.value(registers + 1);
        lines.push_back(line);
    }
    return lines;
}

bool isValue(const CsvLine& line, int reg) {
    return line.status == "ok" && line.values.value(reg) != "error";
}

QString tenthsText(double degrees) {
    return QString::number(degrees, 'f', 1);
}

// What the trend left behind, copied before its window goes.
struct Left {
    QStringList points[2]; // "ms value" and "/" for gaps
    QList<QList<QPointF>> runs[2];
    QList<QPointF> dots[2];
    QStringList figures[2];
};

} // namespace

class tst_trendcommand : public QObject {
    Q_OBJECT
private slots:
    void seriesMatchTheLog();
    void pictureWithoutDisplay();
    void progressOnATerminal();
    void closingTheWindowEndsTheProgram();
    void logThatCannotBeWrittenStopsTheReadings();
};

void tst_trendcommand::seriesMatchTheLog() {
    QTemporaryDir dir;
    Sim sim(dir.path(), {"--drift", "--seed", "7", "--error-every", "5", "--silent-every", "7"});
    QVERIFY(sim.waitReady());
    const QString csv = dir.filePath("trend.csv");
    const QString png = dir.filePath("trend.png");
    constexpr int Count = 24;

    Left left;
    const auto command =
        trendCompanionCommand({}, [&](const TrendModel& model, TrendWindow& window) {
            for (int r = 0; r < 2; ++r) {
                for (const TrendPoint& p : model.series(r).points())
                    left.points[r]
                        << (p.gap ? QStringLiteral("/")
                                  : QString("%1 %2").arg(p.timeMs).arg(tenthsText(p.degrees())));
                left.runs[r] = window.chart()->runs(r);
                left.dots[r] = window.chart()->dots(r);
                for (int column = 1; column < 6; ++column)
                    left.figures[r] << window.figure(r, column);
            }
        });
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QtTimerFactory timers;
    QtClock clock;
    QtPreciseTimers precise;
    const int code = runCompanion({command},
                                  {"mk64d", "--port", sim.link(), "--timeout", "100", "trend",
                                   "temp-ch1", "temp-ch2", "--interval", "20", "--count",
                                   QString::number(Count), "--output", csv, "--png", png},
                                  out, err, timers, clock, precise);
    err.flush();
    // Time-outs make it a device error, as watch's.
    QCOMPARE(code, 1);
    QVERIFY2(errText.contains(QString("%1 readings").arg(Count)), qPrintable(errText));

    const auto lines = readCsv(csv, 2);
    QCOMPARE(int(lines.size()), Count);
    const auto timeOuts = std::count_if(lines.begin(), lines.end(),
                                        [](const CsvLine& l) { return l.status == "time-out"; });
    // A failed measurement is an answer, but not "ok": its status is its value's word.
    const auto errors = std::count_if(lines.begin(), lines.end(), [](const CsvLine& l) {
        return l.status == "error" && l.values.value(0) == "error";
    });
    QVERIFY2(timeOuts >= 2 && errors >= 2, qPrintable(QString("%1 %2").arg(timeOuts).arg(errors)));
    QVERIFY(std::none_of(lines.begin(), lines.end(), [](const CsvLine& l) {
        return l.status == "ok" && l.values.contains("error");
    }));
    // The summary counts as the log does.
    const auto summary =
        QString("mk64d trend: %1 readings, %2 ok, %3 failed: %4 answered, %5 of them with a failed "
                "measurement (error), %6 not answered (%6 time-out) in ")
            .arg(Count)
            .arg(Count - errors - timeOuts)
            .arg(errors + timeOuts)
            .arg(Count - timeOuts)
            .arg(errors)
            .arg(timeOuts);
    QVERIFY2(errText.contains(summary), qPrintable(errText + summary));

    for (int r = 0; r < 2; ++r) {
        // The series: every value read at its time, a gap for each failed stretch.
        QStringList expected;
        QList<QList<QPointF>> runs;
        QList<QPointF> current;
        QList<QPointF> dots;
        const auto endRun = [&] {
            if (current.size() == 1)
                dots << current;
            else if (current.size() > 1)
                runs << current;
            current.clear();
        };
        for (const CsvLine& line : lines) {
            if (isValue(line, r)) {
                expected << QString("%1 %2").arg(line.ms).arg(line.values[r]);
                current << QPointF(double(line.ms), line.values[r].toDouble());
            } else {
                if (!expected.isEmpty() && expected.back() != "/")
                    expected << "/";
                endRun();
            }
        }
        endRun();
        QCOMPARE(left.points[r], expected);

        // The chart draws exactly those runs and dots.
        QCOMPARE(left.runs[r].size(), runs.size());
        for (qsizetype k = 0; k < runs.size(); ++k) {
            QCOMPARE(left.runs[r][k].size(), runs[k].size());
            for (qsizetype i = 0; i < runs[k].size(); ++i) {
                QCOMPARE(left.runs[r][k][i].x(), runs[k][i].x());
                QCOMPARE(tenthsText(left.runs[r][k][i].y()), tenthsText(runs[k][i].y()));
            }
        }
        QCOMPARE(left.dots[r].size(), dots.size());

        // The figures: last, min, max, mean, failed, as the CSV gives them.
        double low = 1e9, high = -1e9, sum = 0;
        int values = 0, failed = 0;
        QString last;
        for (const CsvLine& line : lines) {
            if (!isValue(line, r)) {
                ++failed;
                continue;
            }
            const double v = line.values[r].toDouble();
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
            ++values;
            last = line.values[r];
        }
        const bool lastFailed = !isValue(lines.back(), r);
        // A failed last reading shows the log's status word.
        const QString lastText = lastFailed ? lines.back().status : last;
        QCOMPARE(left.figures[r],
                 (QStringList{lastText, tenthsText(low), tenthsText(high),
                              QString::number(sum / values, 'f', 2), QString::number(failed)}));
    }

    const QImage picture(png, "PNG");
    QCOMPARE(picture.size(), TrendWindow::PictureSize);
}

void tst_trendcommand::pictureWithoutDisplay() {
    QTemporaryDir dir;
    Sim sim(dir.path(), {"--drift"});
    QVERIFY(sim.waitReady());
    const QString csv = dir.filePath("trend.csv");
    const QString png = dir.filePath("trend.png");

    // The whole program, as a script would run it: no display, no platform chosen.
    QProcess mk64d;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    mk64d.setProcessEnvironment(environment);
    mk64d.start(MK64D_PATH, {"--port", sim.link(), "trend", "temp-ch1", "board-temp", "--interval",
                             "10", "--count", "5", "--png", png, "--output", csv});
    QVERIFY(mk64d.waitForFinished(60000));
    const QString err = QString::fromUtf8(mk64d.readAllStandardError());
    QCOMPARE(mk64d.exitCode(), 0);
    QVERIFY2(err.contains("5 readings, 5 ok") && err.contains("picture " + png), qPrintable(err));
    // Standard error is a pipe here: no progress in it.
    QVERIFY2(!err.contains("reading 1 of"), qPrintable(err));
    QCOMPARE(QImage(png, "PNG").size(), TrendWindow::PictureSize);
    QFile log(csv);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = log.readAll().split('\n');
    QCOMPARE(rows.first(), QByteArray("time,temp-ch1,board-temp,status"));
    QCOMPARE(rows.size(), 1 + 5 + 1); // the header, five readings, the last line break

    // A window without a display is refused with a reason, nothing read.
    mk64d.start(MK64D_PATH, {"--port", sim.link(), "trend", "temp-ch1"});
    QVERIFY(mk64d.waitForFinished(60000));
    QCOMPARE(mk64d.exitCode(), 2);
    QVERIFY(QString::fromUtf8(mk64d.readAllStandardError()).contains("no display"));
    // Registers not in degrees are refused.
    mk64d.start(MK64D_PATH,
                {"--port", sim.link(), "trend", "line-speed", "--count", "1", "--png", png});
    QVERIFY(mk64d.waitForFinished(60000));
    QCOMPARE(mk64d.exitCode(), 2);
    QVERIFY(QString::fromUtf8(mk64d.readAllStandardError()).contains("not in degrees"));
}

// A picture's readings on a terminal: how far they are, a line rewritten at each reading and
// cleared before the summary. The program runs under script(1), which gives it a terminal.
void tst_trendcommand::progressOnATerminal() {
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script(1) is not installed (Debian package bsdutils)");
    QTemporaryDir dir;
    Sim sim(dir.path(), {"--error-every", "2"});
    QVERIFY(sim.waitReady());
    const QString png = dir.filePath("trend.png");
    QStringList command{MK64D_PATH, "--port",  sim.link(), "trend", "temp-ch1", "--interval",
                        "10",       "--count", "4",        "--png", png};
    for (QString& word : command)
        word = "'" + word + "'";
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    script.setProcessEnvironment(environment);
    script.start("script", {"-qec", command.join(' '), "/dev/null"});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 1); // the failed measurements
    const QString seen = QString::fromUtf8(script.readAllStandardOutput());
    const QString clear = "\r\x1b[K";
    QStringList expected;
    for (const char* step : {"1 of 4 (25 %)", "2 of 4 (50 %), 1 failed", "3 of 4 (75 %), 1 failed",
                             "4 of 4 (100 %), 2 failed"})
        expected << clear + "mk64d trend: reading " + step;
    const QString lines = expected.join(QString()) + clear + "mk64d trend: 4 readings, 2 ok";
    QVERIFY2(seen.contains(lines), qPrintable(seen.toUtf8().toPercentEncoding(" :,()%")));
}

// An endless trend in its window: the window's close box (a real close event) ends it with exit
// 0 as Ctrl+C does, every reading is in the log, and the port is free for the next program.
void tst_trendcommand::closingTheWindowEndsTheProgram() {
    QTemporaryDir dir;
    Sim sim(dir.path(), {});
    QVERIFY(sim.waitReady());
    const QString csv = dir.filePath("trend.csv");

    int shownReadings = -1;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<TrendWindow*>(w);
            if (!window || !window->isVisible())
                continue;
            QFile log(csv);
            // A few readings logged: the header and three lines.
            if (log.open(QIODevice::ReadOnly) && log.readAll().count('\n') >= 4) {
                closer.stop();
                QCloseEvent close;
                QApplication::sendEvent(window->windowHandle(), &close);
            }
        }
    });
    closer.start();
    // Should the close not end it, Ctrl+C does, and the bound below fails.
    constexpr int BoundMs = 20000;
    QTimer::singleShot(BoundMs, &closer, [] { ::raise(SIGINT); });
    const CompanionCommand command =
        trendCompanionCommand({}, [&](const TrendModel& model, TrendWindow&) {
            shownReadings = int(model.series(0).points().size());
        });
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QtTimerFactory timers;
    QtClock clock;
    QtPreciseTimers precise;
    QElapsedTimer bound;
    bound.start();
    const int code = runCompanion(
        {command},
        {"mk64d", "--port", sim.link(), "trend", "temp-ch1", "--interval", "10", "--output", csv},
        out, err, timers, clock, precise);
    err.flush();
    QCOMPARE(code, 0);
    QVERIFY2(bound.elapsed() < BoundMs, "the window's close did not end the readings");
    const auto lines = readCsv(csv, 1);
    QVERIFY(lines.size() >= 3);
    // Flushed: every reading the window had is in the log.
    QCOMPARE(int(lines.size()), shownReadings);
    QVERIFY2(errText.contains(QString("%1 readings").arg(lines.size())), qPrintable(errText));

    // The port is closed: another program opens it at once.
    QSerialPort port(sim.link());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
}

// The log fills its file's size limit part way (a full disk does the same): the readings stop
// there with exit 1 and the reason, and the summary counts exactly the lines the log holds.
void tst_trendcommand::logThatCannotBeWrittenStopsTheReadings() {
    QTemporaryDir dir;
    Sim sim(dir.path(), {"--drift"});
    QVERIFY(sim.waitReady());
    const QString csv = dir.filePath("trend.csv");
    // A device, which the file size limit leaves alone.
    const QString png = "/dev/null";
    QProcess mk64d;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    mk64d.setProcessEnvironment(environment);
    // Files of 1 KiB at most, and EFBIG instead of the signal that would end the process.
    mk64d.start("bash", {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$@\"", "bash", MK64D_PATH,
                         "--port", sim.link(), "trend", "temp-ch1", "temp-ch2", "--interval", "0",
                         "--count", "200", "--output", csv, "--png", png});
    QVERIFY(mk64d.waitForFinished(60000));
    const QString err = QString::fromUtf8(mk64d.readAllStandardError());
    QCOMPARE(mk64d.exitCode(), 1);
    QVERIFY2(err.contains("cannot write " + csv + ": "), qPrintable(err));
    QVERIFY2(err.contains("File too large"), qPrintable(err));
    // The whole lines after the header; the last one the log took only in part.
    QFile log(csv);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const qsizetype lines = log.readAll().count('\n') - 1;
    QVERIFY2(lines > 5 && lines < 200, qPrintable(err));
    QVERIFY2(err.contains(QString("%1 readings").arg(lines)), qPrintable(err));

    // A log that cannot take even its header: nothing is read.
    mk64d.start(MK64D_PATH, {"--port", sim.link(), "trend", "temp-ch1", "--count", "3", "--output",
                             "/dev/full", "--png", png});
    QVERIFY(mk64d.waitForFinished(60000));
    QCOMPARE(mk64d.exitCode(), 1);
    QVERIFY(QString::fromUtf8(mk64d.readAllStandardError()).contains("cannot write /dev/full"));
}

QTEST_MAIN(tst_trendcommand)
#include "tst_trendcommand.moc"
