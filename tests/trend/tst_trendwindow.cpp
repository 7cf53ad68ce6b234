// The trend window under the offscreen platform with its refresh timer in virtual time: the
// chart's runs and dots for the readings, the axes, the figures, pause, clear, and the saved
// CSV and picture.
#include "support/virtualclock.h"
#include "trend/trendchart.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QDateTimeAxis>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <memory>

namespace {

const QString Ch1 = QStringLiteral("temp-ch1");
const QString Ch2 = QStringLiteral("temp-ch2");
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
        for (const QPointF& p : run)
            values << QString::number(std::lround(p.y() * 10));
        out << values.join(' ');
    }
    return out.join(QStringLiteral(" | "));
}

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
    void drawnPoints_data();
    void drawnPoints();
    void denseLineDrawnPerColumn();
    void axesFitTheShownData_data();
    void axesFitTheShownData();
    void figures();
    void pauseAndResume();
    void clearEmptiesChartAndFigures();
    void title();
    void picture();
    void saveCsv();
    void savePicture();

private:
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<TrendModel> m_model;
    std::unique_ptr<TrendWindow> m_window;
};

void tst_trendwindow::init() {
    m_clock = std::make_unique<VirtualClock>();
    m_model = std::make_unique<TrendModel>(QStringList{Ch1, Ch2});
    m_window = std::make_unique<TrendWindow>(*m_model, *m_clock);
}

void tst_trendwindow::cleanup() {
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
    m_clock->advance(TrendWindow::RefreshMs - 1);
    QVERIFY(m_window->chart()->runs(0).isEmpty());
    m_clock->advance(1);
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254"));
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
    QTest::newRow("a full column keeps its low and high in time order")
        << "10:5 11:9 12:1 13:4 20:6 21:7" << 10.0 << "10:5 11:9 12:1 20:6 21:7";
    QTest::newRow("the run's first and last stay")
        << "0:5 1:9 2:1 3:4 4:6" << 10.0 << "0:5 1:9 2:1 4:6";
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
    QVERIFY2(runs[0].size() <= 2 * (width + 2), qPrintable(QString::number(runs[0].size())));
    QVERIFY(runs[0].contains(QPointF(double(T0 + 333300), 40.0)));
    QVERIFY(runs[0].contains(QPointF(double(T0 + 444400), 10.0)));
    QCOMPARE(runs[0].front(), QPointF(double(T0), 25.0));
    QCOMPARE(runs[0].back(), QPointF(double(t - 100), 25.0 + (5999 % 7) / 10.0));
}

void tst_trendwindow::axesFitTheShownData_data() {
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // Margin: a tenth of the span, at least half a degree.
    QTest::newRow("narrow: half a degree") << "253 254"
                                           << "248" << 24.3 << 25.9;
    QTest::newRow("wide: a tenth of the span") << "100 300"
                                               << "T" << 8.0 << 32.0;
    QTest::newRow("failures do not count") << "200 -2048 T 210"
                                           << "T" << 19.5 << 21.5;
    QTest::newRow("negative") << "-100 -50"
                              << "" << -10.5 << -4.5;
    QTest::newRow("nothing read yet") << ""
                                      << "" << 0.0 << 40.0;
}

void tst_trendwindow::axesFitTheShownData() {
    QFETCH(QString, ch1);
    QFETCH(QString, ch2);
    QFETCH(double, low);
    QFETCH(double, high);

    feed(*m_model, Ch1, ch1, T0);
    feed(*m_model, Ch2, ch2, T0 + 50);
    m_window->refresh();
    QValueAxis* value = m_window->chart()->valueAxis();
    QVERIFY2(qAbs(value->min() - low) < 1e-9, qPrintable(QString::number(value->min())));
    QVERIFY2(qAbs(value->max() - high) < 1e-9, qPrintable(QString::number(value->max())));
    if (!ch1.isEmpty()) {
        QCOMPARE(m_window->chart()->timeAxis()->min().toMSecsSinceEpoch(), T0);
        QCOMPARE(m_window->chart()->timeAxis()->max().toMSecsSinceEpoch(),
                 T0 + TrendModel::DefaultWindowMs);
    }
}

void tst_trendwindow::figures() {
    feed(*m_model, Ch1, "253 T 257 -2048 251", T0);
    feed(*m_model, Ch2, "248 249 T", T0);
    m_window->refresh();
    const QStringList ch1{Ch1, "25.1", "25.1", "25.7", "25.37", "2"};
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
    QCOMPARE(pause->text(), QStringLiteral("resume"));

    // Readings go on into the model; the view stays as it was.
    feed(*m_model, Ch1, "T 256 257", T0 + 200);
    m_clock->advance(10 * TrendWindow::RefreshMs);
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254"));
    QCOMPARE(m_window->figure(0, 5), QStringLiteral("0"));
    QCOMPARE(m_model->series(0).statistics().failed, 1);

    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(!m_window->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("pause"));
    QCOMPARE(drawn(m_window->chart()->runs(0)), QStringLiteral("253 254 | 256 257"));
    QCOMPARE(m_window->figure(0, 5), QStringLiteral("1"));
}

void tst_trendwindow::clearEmptiesChartAndFigures() {
    feed(*m_model, Ch1, "253 T 254 T 1", T0);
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
    QCOMPARE(m_window->windowTitle(), QStringLiteral("mk64d trend — /dev/ttyUSB0, address 17"));
    QCOMPARE(m_window->chart()->title(), m_window->windowTitle());
}

void tst_trendwindow::picture() {
    feed(*m_model, Ch1, "253 260 240 255 T 250 245", T0);
    feed(*m_model, Ch2, "200 210 205", T0 + 30000);
    m_window->refresh();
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
    file.write("time,register,value\n");
    file.flush();

    QStringList asked;
    QString answer = dir.filePath("saved.csv");
    m_window->setLogPath(log);
    m_window->setAskPath([&](const QString& caption, const QString&) {
        asked << caption;
        return answer;
    });
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("saveCsv"));
    QCOMPARE(button->text(), QStringLiteral("save CSV…"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked, QStringList{"save CSV"});
    QFile saved(answer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("time,register,value\n"));
    saved.close();
    QCOMPARE(m_window->status(), QStringLiteral("saved %1").arg(answer));

    // Saved again after more lines: the file is replaced by the whole log.
    file.write("2026-12-31T08:00:00.000,temp-ch1,25.3\n");
    file.flush();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().count('\n'), 2);
    saved.close();

    // Cancelled: nothing changes; a folder that is not there: the reason is shown.
    answer.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_window->status(), QStringLiteral("saved %1").arg(dir.filePath("saved.csv")));
    answer = dir.filePath("missing/saved.csv");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(m_window->status().startsWith("could not copy the log to " + answer),
             qPrintable(m_window->status()));
}

void tst_trendwindow::savePicture() {
    QTemporaryDir dir;
    feed(*m_model, Ch1, "253 254 255", T0);
    m_window->resize(900, 500);
    QString answer = dir.filePath("trend.png");
    m_window->setAskPath([&](const QString&, const QString& filter) {
        return filter.contains("png") ? answer : QString();
    });
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("savePicture"));
    QCOMPARE(button->text(), QStringLiteral("save picture…"));
    QTest::mouseClick(button, Qt::LeftButton);
    QImage saved(answer, "PNG");
    QCOMPARE(saved.size(), QSize(900, 500));
    QCOMPARE(m_window->status(), QStringLiteral("saved %1").arg(answer));
    answer = dir.filePath("missing/trend.png");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_window->status(), QStringLiteral("could not write the picture to %1").arg(answer));
}

QTEST_MAIN(tst_trendwindow)
#include "tst_trendwindow.moc"
