// The trend window under the offscreen platform with its refresh timer in virtual time: the
// chart's runs and dots for the readings, the axes, the figures, pause, clear, and the saved
// CSV and picture.
#include "drawing/contrast.h"
#include "drawing/focusring.h"
#include "support/virtualclock.h"
#include "trend/trendchart.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QDateTimeAxis>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>
#include <memory>

#include <sys/stat.h>

namespace {

const QString Ch1 = QStringLiteral("temp-ch1");
const QString Ch2 = QStringLiteral("temp-ch2");
// Small enough for a double to hold to the millisecond, so times can be compared exactly as the x
// of a QPointF.
constexpr qint64 T0 = 1767168000000; // 2026-12-31 08:00 UTC

// Feeds register `name` one reading per 100 ms from `startMs`: tenths, or "T" for a time-out.
void feed(TrendModel& model, const QString& name, const QString& script, qint64 startMs) {
    qint64 t = startMs;
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        model.add(token == "T" ? TrendReading::failed(t, name, TrendOutcome::TimeOut)
                               : TrendReading::value(t, name, std::int16_t(token.toInt())));
        t += 100;
    }
}

// A run or the dots as tokens: values in tenths, runs parted by " | ".
QString drawn(const QList<QList<QPointF>>& runs) {
    QStringList out;
    for (const auto& run : runs) {
        QStringList values;
        // The chart holds degrees and the scripts tenths; rounding hides that 25.3 * 10 may not
        // come out as exactly 253.
        for (const QPointF& p : run)
            values << QString::number(std::lround(p.y() * 10));
        out << values.join(' ');
    }
    return out.join(QStringLiteral(" | "));
}

// Counts exact matches. Where a line's edge is blended with the background the pixel is missed, so
// callers ask for a minimum and not for an exact number. A QColor made from a pixel drops its
// alpha, so opacity does not count.
int pixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)).rgb() == colour.rgb();
    return n;
}

} // namespace

class tst_trendwindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runsAndDots_data();
    void runsAndDots();
    void redrawsOnItsTimer();
    void chartDescribedAsShown_data();
    void chartDescribedAsShown();
    void drawnPoints_data();
    void drawnPoints();
    void denseLineDrawnPerColumn();
    void axesFitTheShownData_data();
    void axesFitTheShownData();
    void timeAxisSpansPlannedReadings_data();
    void timeAxisSpansPlannedReadings();
    void figures();
    void pauseAndResume();
    void clearEmptiesChartAndFigures();
    void title();
    void picture();
    void saveCsv();
    void savePicture();
    void followsDarkPalette();
    void contrast_data();
    void contrast();
    void closingTellsTheProgram();

private:
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<TrendModel> m_model;
    std::unique_ptr<TrendWindow> m_window;
};

// The window is given the model and the clock by reference, so both exist before it. The model has
// the default window length, and its list of registers fixes the indexes used below: 0 for Ch1, 1
// for Ch2.
void tst_trendwindow::init() {
    m_clock = std::make_unique<VirtualClock>();
    m_model = std::make_unique<TrendModel>(QStringList{Ch1, Ch2});
    m_window = std::make_unique<TrendWindow>(*m_model, *m_clock);
}

void tst_trendwindow::cleanup() {
    // The window goes first, while the model and the clock it was given still exist. Left to the
    // next init(), the old clock would be replaced under a living window.
    m_window.reset();
    m_model.reset();
    m_clock.reset();
}

void tst_trendwindow::runsAndDots_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("runs");
    QTest::addColumn<QString>("dots");

    QTest::newRow("one run") << "253 254 255"
                             << "253 254 255"
                             << "";
    QTest::newRow("a time-out parts two runs") << "253 254 T 256 257"
                                               << "253 254 | 256 257"
                                               << "";
    QTest::newRow("the error value parts two runs") << "253 254 -2048 256 257"
                                                    << "253 254 | 256 257"
                                                    << "";
    // A line needs two points. 250 has a gap on each side, so it belongs to no run and is listed
    // with the dots.
    QTest::newRow("a value alone between failures is a dot") << "253 254 T 250 T 256 257"
                                                             << "253 254 | 256 257"
                                                             << "250";
    QTest::newRow("only dots") << "1 T 2 T"
                               << ""
                               << "1 2";
    QTest::newRow("nothing but failures") << "T T T"
                                          << ""
                                          << "";
}

void tst_trendwindow::runsAndDots() {
    QFETCH(QString, script);
    QFETCH(QString, runs);
    QFETCH(QString, dots);

    TrendChart* chart = m_window->chart();
    const auto itemsBefore = chart->childItems().size();
    // Ch2 is fed and Ch1 left unread: a mix-up of the indexes would show in runs(0), which has to
    // stay empty.
    feed(*m_model, Ch2, script, T0);
    m_window->refresh();
    QCOMPARE(drawn(chart->runs(1)), runs);
    QCOMPARE(drawn({chart->dots(1)}), dots);
    QVERIFY(chart->runs(0).isEmpty());
    // No point of any line is the error value.
    for (const auto& run : chart->runs(1))
        for (const QPointF& p : run)
            QVERIFY(p.y() > -200);

    // However many gaps: one legend series and one line item per register, nothing added.
    QCOMPARE(chart->series().size(), 2);
    QCOMPARE(chart->childItems().size(), itemsBefore);

    m_model->clear();
    feed(*m_model, Ch2, "1 2 3", T0);
    m_window->refresh();
    QCOMPARE(drawn(chart->runs(1)), QStringLiteral("1 2 3"));
    QVERIFY(chart->dots(1).isEmpty());
}

void tst_trendwindow::redrawsOnItsTimer() {
    feed(*m_model, Ch1, "253 254", T0);
    // One millisecond short of the interval nothing is drawn; the next one fires the timer.
    // refresh() is not called here, so only the timer can have drawn the line.
    m_clock->advance(TrendWindow::RefreshMs - 1);
    QVERIFY(m_window->chart()->runs(0).isEmpty());
    m_clock->advance(1);
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254"));
    // The readings go on at T0 + 200, right after the two already fed. The last advance ended on a
    // tick, so a whole interval from there ends on the next.
    feed(*m_model, Ch1, "T 255 256", T0 + 200);
    m_clock->advance(TrendWindow::RefreshMs);
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254 | 255 256"));
}

// Points as "x:y" tokens.
QList<QPointF> pointsOf(const QString& text) {
    QList<QPointF> out;
    for (const QString& token : text.split(' ', Qt::SkipEmptyParts))
        out.append(QPointF(token.section(':', 0, 0).toDouble(), token.section(':', 1).toDouble()));
    return out;
}

void tst_trendwindow::drawnPoints_data() {
    QTest::addColumn<QString>("run");
    QTest::addColumn<double>("columnMs");
    QTest::addColumn<QString>("drawn");

    QTest::newRow("two per column stay")
        << "0:1 5:2 10:3 15:4 20:5" << 10.0 << "0:1 5:2 10:3 15:4 20:5";
    // Times 10 to 13 share a column. 10:5 stays as the run's first point, 11:9 as the high and
    // 12:1 as the low, in that order; 13:4 is none of these and goes. The two points at 20 and 21
    // stay as they are.
    QTest::newRow("a full column keeps its low and high in time order")
        << "10:5 11:9 12:1 13:4 20:6 21:7" << 10.0 << "10:5 11:9 12:1 20:6 21:7";
    QTest::newRow("the run's first and last stay")
        << "0:5 1:9 2:1 3:4 4:6" << 10.0 << "0:5 1:9 2:1 4:6";
    // The low and the high are the same point, so it is taken once; the last point comes with it
    // as the end of the run.
    QTest::newRow("a flat column keeps one point and the ends")
        << "0:3 1:3 2:3 3:3 4:3" << 10.0 << "0:3 4:3";
    QTest::newRow("column 0 draws everything") << "0:5 1:9 2:1 3:4" << 0.0 << "0:5 1:9 2:1 3:4";
}

void tst_trendwindow::drawnPoints() {
    QFETCH(QString, run);
    QFETCH(double, columnMs);
    QFETCH(QString, drawn);
    QCOMPARE(TrendChart::drawnPoints(pointsOf(run), columnMs), pointsOf(drawn));
}

void tst_trendwindow::denseLineDrawnPerColumn() {
    // 100 ms readings fill a 10-minute window with 6,000 points, a spike and a dip among them.
    m_window->resize(TrendWindow::PictureSize);
    m_window->picture(TrendWindow::PictureSize); // lays the chart out
    qint64 t = T0;
    for (int i = 0; i < 6000; ++i, t += 100) {
        // The ripple stays between 250 and 256 tenths, so the 400 and the 100 are the high and the
        // low of their columns and have to be kept.
        std::int16_t tenths = std::int16_t(250 + (i % 7));
        if (i == 3333)
            tenths = 400;
        if (i == 4444)
            tenths = 100;
        m_model->add(TrendReading::value(t, Ch1, tenths));
    }
    m_window->refresh();
    const double width = m_window->chart()->plotArea().width();
    QVERIFY(width > 300);
    const auto runs = m_window->chart()->runs(0);
    QCOMPARE(runs.size(), 1);
    // Two points per pixel column, with two columns to spare for the run's ends. Without the
    // reduction it would be 6,000 points.
    QVERIFY2(runs[0].size() <= 2 * (width + 2), qPrintable(QString::number(runs[0].size())));
    // Reading 3333 lies 3333 * 100 ms after T0. The exact time is asked for: the peak must not be
    // moved to the edge of its column.
    QVERIFY(runs[0].contains(QPointF(double(T0 + 333300), 40.0)));
    QVERIFY(runs[0].contains(QPointF(double(T0 + 444400), 10.0)));
    QCOMPARE(runs[0].front(), QPointF(double(T0), 25.0));
    // t is one step past the last reading. 5999 is 857 * 7, so the ripple is back at 0 and the
    // last value is 25.0 like the first.
    QCOMPARE(runs[0].back(), QPointF(double(t - 100), 25.0 + (5999 % 7) / 10.0));
}

void tst_trendwindow::axesFitTheShownData_data() {
    // The first row, traced in degrees: 24.8 to 25.4 spans 0.6, and a tenth of that is under the
    // minimum, so half a degree goes on each side. 24.3 to 25.9 then widens to 24.0 to 26.0, which
    // is four steps of 0.5 and so five ticks.
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("ticks");

    // Margin: a tenth of the span, at least half a degree; then widened to round steps.
    QTest::newRow("narrow: 24.3 to 25.9 in steps of 0.5") << "253 254"
                                                          << "248" << 24.0 << 26.0 << 5;
    // 10.0 to 30.0 spans 20, so the margin is 2 on each side: 8 to 32, widened to 0 to 40. Ch2 has
    // only a time-out and adds nothing.
    QTest::newRow("wide: 8 to 32 in steps of 10") << "100 300"
                                                  << "T" << 0.0 << 40.0 << 5;
    QTest::newRow("failures do not count") << "200 -2048 T 210"
                                           << "T" << 19.5 << 21.5 << 5;
    // -10.5 to -4.5 widens outwards on both sides, to -12 and -4; rounding the low end towards
    // zero would give -10 and cut it off.
    QTest::newRow("negative: steps of 2") << "-100 -50"
                                          << "" << -12.0 << -4.0 << 5;
    QTest::newRow("22.5 to 25.3: whole degrees") << "230 248"
                                                 << "239" << 22.0 << 26.0 << 5;
    QTest::newRow("nothing read yet") << ""
                                      << "" << 0.0 << 40.0 << 5;
}

void tst_trendwindow::axesFitTheShownData() {
    QFETCH(QString, ch1);
    QFETCH(QString, ch2);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, ticks);

    feed(*m_model, Ch1, ch1, T0);
    feed(*m_model, Ch2, ch2, T0 + 50);
    m_window->refresh();
    // Refreshed again: the ticks do not drift from one redraw to the next.
    m_window->refresh();
    QValueAxis* value = m_window->chart()->valueAxis();
    QVERIFY2(qAbs(value->min() - low) < 1e-9, qPrintable(QString::number(value->min())));
    QVERIFY2(qAbs(value->max() - high) < 1e-9, qPrintable(QString::number(value->max())));
    QCOMPARE(value->tickCount(), ticks);
    // Every tick a whole multiple of a step of 1, 2 or 5 times a power of ten.
    const double step = (value->max() - value->min()) / (value->tickCount() - 1);
    // Splits the step into a power of ten and a leading figure: for 0.5, log10 is about -0.3 and
    // floor gives -1, so the power is 0.1 and the mantissa 5. Floor rather than truncation matters
    // for steps below 1.
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    const double mantissa = step / power;
    QVERIFY2(qAbs(mantissa - 1) < 1e-9 || qAbs(mantissa - 2) < 1e-9 || qAbs(mantissa - 5) < 1e-9,
             qPrintable(QString::number(step)));
    // If the lowest tick is a whole number of steps from 0, the others are too. For -12 with a
    // step of 2 this gives -6.
    const double first = value->min() / step;
    QVERIFY(qAbs(first - std::round(first)) < 1e-9);
    if (!ch1.isEmpty()) {
        QCOMPARE(m_window->chart()->timeAxis()->min().toMSecsSinceEpoch(), T0);
        QCOMPARE(m_window->chart()->timeAxis()->max().toMSecsSinceEpoch(),
                 T0 + TrendModel::DefaultWindowMs);
    }
}

void tst_trendwindow::timeAxisSpansPlannedReadings_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("intervalMs");
    // The right end is the plan's length, count * intervalMs, but not before the last reading and
    // not beyond the window.
    QTest::addColumn<qint64>("rightMs"); // after T0

    // Twenty readings fed 100 ms apart, the last at T0 + 1900.
    QTest::newRow("50 × 1 s: the planned 50 s") << qint64(50) << qint64(1000) << qint64(50000);
    // 20 * 50 ms plans 1,000 ms, less than the 1,900 already read, so the readings win.
    QTest::newRow("20 × 50 ms: the readings") << qint64(20) << qint64(50) << qint64(1900);
    QTest::newRow("as fast as can be: the readings") << qint64(20) << qint64(0) << qint64(1900);
    // A count of 0 stands for no planned end, so the whole window is shown from the start.
    QTest::newRow("endless: the window")
        << qint64(0) << qint64(1000) << TrendModel::DefaultWindowMs;
    QTest::newRow("longer than the window: the window")
        << qint64(1000) << qint64(1000) << TrendModel::DefaultWindowMs;
}

void tst_trendwindow::timeAxisSpansPlannedReadings() {
    QFETCH(qint64, count);
    QFETCH(qint64, intervalMs);
    QFETCH(qint64, rightMs);
    m_window->setPlan(count, intervalMs);
    QStringList readings;
    for (int i = 0; i < 20; ++i)
        readings << QString::number(250 + i);
    feed(*m_model, Ch1, readings.join(' '), T0);
    m_window->refresh();
    QCOMPARE(m_window->chart()->timeAxis()->min().toMSecsSinceEpoch(), T0);
    QCOMPARE(m_window->chart()->timeAxis()->max().toMSecsSinceEpoch(), T0 + rightMs);
    // Ticks over a few seconds show the fractions that tell them apart.
    QCOMPARE(m_window->chart()->timeAxis()->format(),
             rightMs < 10000 ? QStringLiteral("HH:mm:ss.z") : QStringLiteral("HH:mm:ss"));
}

void tst_trendwindow::figures() {
    feed(*m_model, Ch1, "253 T 257 -2048 251", T0);
    feed(*m_model, Ch2, "248 249 T", T0);
    m_window->refresh();
    // Name, last, minimum, maximum, mean, failures. The mean is (253 + 257 + 251) / 3 = 253.67
    // tenths, shown with two decimals as 25.37; the time-out and the error value make the 2.
    const QStringList ch1{Ch1, "25.1", "25.1", "25.7", "25.37", "2"};
    // The last reading failed, so the second column gives the reason in place of 24.9, while the
    // other figures keep to the values: (248 + 249) / 2 = 248.5 tenths.
    const QStringList ch2{Ch2, "time-out", "24.8", "24.9", "24.85", "1"};
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(m_window->figure(0, column), ch1[column]);
        QCOMPARE(m_window->figure(1, column), ch2[column]);
    }
}

void tst_trendwindow::pauseAndResume() {
    auto* pause = m_window->findChild<QPushButton*>(QStringLiteral("pause"));
    QVERIFY(pause);
    feed(*m_model, Ch1, "253 254", T0);
    m_clock->advance(TrendWindow::RefreshMs);
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(m_window->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("继续"));

    // Readings go on into the model; the view stays as it was.
    feed(*m_model, Ch1, "T 256 257", T0 + 200);
    m_clock->advance(10 * TrendWindow::RefreshMs);
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254"));
    // The figures are held with the chart: the time-out is in the model, but the table still shows
    // 0 failures.
    QCOMPARE(m_window->figure(0, 5), QStringLiteral("0"));
    QCOMPARE(m_model->series(0).statistics().failed, 1);

    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(!m_window->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    // No time has passed since the click: resuming draws at once and does not wait for the timer.
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254 | 256 257"));
    QCOMPARE(m_window->figure(0, 5), QStringLiteral("1"));
}

void tst_trendwindow::clearEmptiesChartAndFigures() {
    feed(*m_model, Ch1, "253 T 254 T 1", T0);
    // Clear has to work on a paused window as well, and to show at once, without a tick of the
    // clock.
    m_window->setPaused(true);
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
    QVERIFY(m_window->chart()->runs(0).isEmpty());
    QVERIFY(m_window->chart()->dots(0).isEmpty());
    QCOMPARE(m_window->figure(0, 1), QStringLiteral("–"));
    QCOMPARE(m_window->figure(0, 5), QStringLiteral("0"));
    QVERIFY(m_model->series(0).points().empty());
}

void tst_trendwindow::title() {
    m_window->setSource(QStringLiteral("/dev/ttyUSB0"), 17);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("mk64d 趋势 — /dev/ttyUSB0, 地址 17"));
    QCOMPARE(m_window->chart()->title(), m_window->windowTitle());
}

void tst_trendwindow::picture() {
    feed(*m_model, Ch1, "253 260 240 255 T 250 245", T0);
    feed(*m_model, Ch2, "200 210 205", T0 + 30000);
    m_window->refresh();
    // The window is hidden before and after: picture() lays out and draws a window that was not
    // shown, and must not show it for that.
    QVERIFY(!m_window->isVisible());
    const QImage image = m_window->picture(TrendWindow::PictureSize);
    QCOMPARE(image.size(), TrendWindow::PictureSize);
    QVERIFY(!m_window->isVisible());
    // Both lines are drawn in their colours.
    QVERIFY(pixelsOf(image, m_window->chart()->colour(0)) > 20);
    QVERIFY(pixelsOf(image, m_window->chart()->colour(1)) > 20);
}

void tst_trendwindow::saveCsv() {
    QTemporaryDir dir;
    const QString log = dir.filePath("log.csv");
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The log as the program keeps it: a private temporary file.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write("time,register,value\n");
    // The log stays open while it is saved. flush() hands the buffered lines to the file itself,
    // where a copy made through its path can find them.
    file.flush();

    QStringList asked;
    QString proposed;
    // Answered without the suffix: it is added.
    QString answer = dir.filePath("saved");
    const QString savedPath = answer + ".csv";
    m_window->setSource(QStringLiteral("/dev/ttyUSB0"), 1);
    m_window->setLogPath(log);
    // Takes the place of the file dialog. It holds answer by reference, so assigning to answer
    // decides what the next click is told.
    m_window->setAskPath([&](const QString& caption, const QString&, const QString& name) {
        asked << caption;
        proposed = name;
        return answer;
    });
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("saveCsv"));
    QCOMPARE(button->text(), QStringLiteral("保存 CSV…"));
    // The umask belongs to the whole process, so it is put back straight after the click, by when
    // the copy has been made. With 022 a new file gets 0666 without those bits, that is 0644,
    // whatever mask the test was started with.
    const mode_t mask = ::umask(022);
    QTest::mouseClick(button, Qt::LeftButton);
    ::umask(mask);
    QCOMPARE(asked, QStringList{"保存 CSV"});
    QVERIFY2(
        QRegularExpression("/mk64d-trend-ttyUSB0-\\d{8}-\\d{6}\\.csv$").match(proposed).hasMatch(),
        qPrintable(proposed));
    QFile saved(savedPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("time,register,value\n"));
    saved.close();
    QCOMPARE(m_window->status(), QStringLiteral("已保存 %1").arg(savedPath));
    // Readable by others as any new file under umask 022, not private like the log.
    QCOMPARE(int(saved.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    // Saved again after more lines, named with the suffix: the file is replaced by the whole
    // log and no second suffix is added.
    answer = savedPath;
    file.write("2026-12-31T08:00:00.000,temp-ch1,25.3\n");
    file.flush();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Two lines show a replacement: appending the two-line log to the one-line file would give
    // three.
    QCOMPARE(saved.readAll().count('\n'), 2);
    saved.close();
    QCOMPARE(m_window->status(), QStringLiteral("已保存 %1").arg(savedPath));

    // The log itself (a trend's --output): kept whole, not emptied, and said so.
    answer = log;
    QTest::mouseClick(button, Qt::LeftButton);
    QFile kept(log);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll().count('\n'), 2);
    QCOMPARE(m_window->status(), QStringLiteral("%1 就是正在写入的日志, 已含全部读数").arg(log));
    // A suffix of the operator's own is kept, none added.
    answer = dir.filePath("saved.txt");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(QFile::exists(answer));
    QVERIFY(!QFile::exists(answer + ".csv"));

    // Cancelled: nothing changes; a folder that is not there: the reason is shown.
    answer.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    // The message of the save before is still there, so a cancelled dialog leaves the status
    // alone.
    QCOMPARE(m_window->status(), QStringLiteral("已保存 %1").arg(dir.filePath("saved.txt")));
    answer = dir.filePath("missing/saved.csv");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(m_window->status().startsWith("无法把日志复制到 " + answer),
             qPrintable(m_window->status()));
}

void tst_trendwindow::savePicture() {
    QTemporaryDir dir;
    feed(*m_model, Ch1, "253 254 255", T0);
    m_window->setSource(QStringLiteral("tcp://127.0.0.1:5020"), 1);
    m_window->resize(900, 500);
    QString answer = dir.filePath("trend");
    QString proposed;
    // Answers only if the filter names png; otherwise it returns an empty path as if cancelled,
    // and no file would be found below.
    m_window->setAskPath([&](const QString&, const QString& filter, const QString& name) {
        proposed = name;
        return filter.contains("png") ? answer : QString();
    });
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("savePicture"));
    QCOMPARE(button->text(), QStringLiteral("保存图片…"));
    QTest::mouseClick(button, Qt::LeftButton);
    // For a network source the scheme is dropped and the colon before the port becomes a dash.
    QVERIFY2(QRegularExpression("/mk64d-trend-127\\.0\\.0\\.1-5020-\\d{8}-\\d{6}\\.png$")
                 .match(proposed)
                 .hasMatch(),
             qPrintable(proposed));
    QImage saved(answer + ".png", "PNG");
    QCOMPARE(saved.size(), QSize(900, 500));
    QCOMPARE(m_window->status(), QStringLiteral("已保存 %1.png").arg(answer));
    answer = dir.filePath("missing/trend.png");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_window->status(), QStringLiteral("无法把图片写入 %1").arg(answer));
}

// A dark palette gives the dark chart; the lines, the title and the register names keep a
// contrast of 4.5:1 on their backgrounds.
void tst_trendwindow::followsDarkPalette() {
    QVERIFY(!m_window->chart()->isDarkTheme());
    const QPalette light = m_window->palette();
    // Only four roles are set. Button and Highlight are not among them, so further down they are
    // read back from the window.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    m_window->setPalette(dark);
    TrendChart* chart = m_window->chart();
    QVERIFY(chart->isDarkTheme());
    QCOMPARE(chart->theme(), QChart::ChartThemeDark);
    const QColor background = chart->background();
    // The dark theme's background is a gradient: its lightest colour counts.
    QVERIFY(chart->backgroundBrush().gradient());
    // background() has to be at least as light as each stop. For light text the lightest colour is
    // the worst case, so a ratio met there is met along the whole gradient.
    for (const auto& stop : chart->backgroundBrush().gradient()->stops())
        QVERIFY(stop.second.lightnessF() <= background.lightnessF());
    // Shows that the background is dark: a ratio to black below 4.5 means a relative luminance
    // below 0.05 * 3.5 = 0.175.
    QVERIFY(contrastRatio(background, Qt::black) < 4.5);
    QVERIFY(contrastRatio(chart->titleBrush().color(), background) >= 4.5);
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(contrastRatio(chart->colour(i), background) >= 4.5,
                 qPrintable(QString::number(i)));
        // The table has a background of its own, so the register's name takes the line's colour
        // adjusted to Base, not to the chart.
        QCOMPARE(m_window->findChild<QTableWidget*>("figures")->item(i, 0)->foreground().color(),
                 readableOn(chart->colour(i), dark.color(QPalette::Base)));
    }
    // A focus ring that shows (3:1) on the dark window, buttons and table.
    const QColor ring = fusionFocusRing(m_window->palette().color(QPalette::Highlight));
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
        const QColor under = m_window->palette().color(role);
        QVERIFY2(contrastRatio(ring, under) >= 3.0,
                 qPrintable(QString("%1 on %2: %3")
                                .arg(ring.name(), under.name())
                                .arg(contrastRatio(ring, under))));
    }
    // The lines are drawn in those colours.
    feed(*m_model, Ch1, "253 260 240 255", T0);
    m_window->refresh();
    QVERIFY(pixelsOf(m_window->picture(QSize(800, 500)), chart->colour(0)) > 20);

    m_window->setPalette(light);
    QVERIFY(!chart->isDarkTheme());
    QCOMPARE(chart->theme(), QChart::ChartThemeLight);
}

void tst_trendwindow::chartDescribedAsShown_data() {
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::addColumn<QString>("latest"); // of each line, as the description gives it
    QTest::newRow("values") << "253 254"
                            << "248"
                            << "temp-ch1 最新 25.4 °C, temp-ch2 最新 24.8 °C";
    QTest::newRow("a failed last reading: its reason, no unit")
        << "253 T"
        << "-12"
        << "temp-ch1 最新 time-out, temp-ch2 最新 -1.2 °C";
    QTest::newRow("no reading yet") << ""
                                    << "248"
                                    << "temp-ch1 最新 –, temp-ch2 最新 24.8 °C";
}

// What a screen reader is told of the chart: the latest values as the figures show them and
// the span of the time axis; while paused, what is still shown.
void tst_trendwindow::chartDescribedAsShown() {
    QFETCH(QString, ch1);
    QFETCH(QString, ch2);
    QFETCH(QString, latest);
    feed(*m_model, Ch1, ch1, T0);
    feed(*m_model, Ch2, ch2, T0);
    m_window->refresh();
    const QString format = QStringLiteral("HH:mm:ss");
    // The expected times are taken from the axis, so the check holds in any time zone.
    const QString shown = QString("; 显示 %1 至 %2")
                              .arg(m_window->chart()->timeAxis()->min().toString(format),
                                   m_window->chart()->timeAxis()->max().toString(format));
    QCOMPARE(m_window->chartDescription(), latest + shown);
    m_window->setPaused(true);
    feed(*m_model, Ch2, "300", T0 + 1000);
    // Called by hand, refresh() also leaves a paused window as it is, so the new 30.0 is not
    // announced.
    m_window->refresh();
    QCOMPARE(m_window->chartDescription(), latest + shown);
}

void tst_trendwindow::contrast_data() {
    QTest::addColumn<QColor>("wanted");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("ratio"); // of wanted itself

    // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter colour on top: 1.05 / 0.05 = 21 for
    // white and black.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("blue on white: kept") << QColor(0, 0, 255) << QColor(Qt::white) << 8.59;
    // Too little contrast, and the background is dark, so the colour has to go lighter; on white,
    // in the next row, darker.
    QTest::newRow("blue on dark grey: lightened")
        << QColor(0, 0, 255) << QColor(0x30, 0x30, 0x30) << 1.54;
    QTest::newRow("yellow on white: darkened")
        << QColor(0xE6, 0x9F, 0x00) << QColor(Qt::white) << 2.26;
}

void tst_trendwindow::contrast() {
    QFETCH(QColor, wanted);
    QFETCH(QColor, background);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(contrastRatio(wanted, background) - ratio) < 0.01,
             qPrintable(QString::number(contrastRatio(wanted, background))));
    const QColor readable = readableOn(wanted, background);
    QVERIFY(contrastRatio(readable, background) >= 4.5);
    // The row's own ratio decides: a colour that reaches 4.5 comes back unchanged, while 1.54 and
    // 2.26 have to be raised to between 4.5 and 5.0.
    if (ratio >= 4.5)
        QCOMPARE(readable, wanted);
    else // just far enough, not all the way to black or white
        QVERIFY(contrastRatio(readable, background) < 5.0);
}

// Closing the window, as its close box does, tells the program to end.
void tst_trendwindow::closingTellsTheProgram() {
    // Connected before the window closes, as a spy records only what is emitted after its
    // creation.
    QSignalSpy closed(m_window.get(), &TrendWindow::closed);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_window->close());
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(tst_trendwindow)
#include "tst_trendwindow.moc"
