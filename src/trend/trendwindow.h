#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QChartView;
class QCloseEvent;
class QDateTime;
class QLabel;
class QPushButton;
class QTableWidget;
class Timer;
class TimerFactory;
class TrendChart;
class TrendModel;

// The trend window: the chart, beside it per register the last, lowest, highest and mean value
// and the count of failed readings, and the buttons to pause and resume the view, clear it,
// save the log as CSV and save a picture. The view redraws on its own timer, not per reading;
// while paused it stays as it was and readings go on into the model and the log. Its texts are
// Chinese, translated like the console's. It opens at a size that fits the available screen and
// follows a dark palette with the chart's dark theme.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;
    static constexpr QSize PictureSize{1024, 640}; // of the headless picture

    static constexpr QSize PreferredSize{1100, 600};

    // Asks for a file to save to (caption, file-name filter, proposed path); empty for cancel.
    using AskPath = std::function<QString(const QString& caption, const QString& filter,
                                          const QString& proposed)>;

    TrendWindow(TrendModel& model, TimerFactory& timers, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // The port and station address read from: they name the window and the chart.
    void setSource(const QString& port, int address);
    // The CSV log being written, which "save CSV…" copies.
    void setLogPath(const QString& path) { m_logPath = path; }
    void setAskPath(AskPath ask) { m_askPath = std::move(ask); }
    // The number of readings planned and their interval (count 0: endless), for the time axis.
    void setPlan(qint64 count, qint64 intervalMs);
    // The readings have ended: redraws and says why in the status line.
    void showEnded(bool portGone, qint64 readings);
    // The readings were stopped because the log could not be written (`why`).
    void showLogFailed(const QString& why);
    // The file name the save dialogs propose: mk64d-trend-<port>-<yyyyMMdd-HHmmss>.<suffix>.
    QString proposedName(const QString& suffix, const QDateTime& at) const;

    // Redraws from the model unless paused.
    void refresh();
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // Forgets the model's points and statistics and redraws.
    void clear();

    // The window's content (chart and figures) drawn at `size`; the window need not be shown.
    QImage picture(const QSize& size);
    // Both give an empty text on success, else the reason.
    QString savePicture(const QString& path, const QSize& size);
    QString saveCsv(const QString& path) const;

    TrendChart* chart() const { return m_chart; }
    // What a screen reader is told of the chart: the latest value of each line as the figures
    // show it, and the span of time shown.
    QString chartDescription() const;
    // Text of the figures table at register `row`, column `column` (0 name, 1 last, 2 min,
    // 3 max, 4 mean, 5 failed).
    QString figure(int row, int column) const;
    QString status() const;
    // A line under the buttons: what was saved, or why reading stopped.
    void setStatus(const QString& text);

signals:
    // The window was closed (its close box, or close()): the program is to end.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString askFor(const QString& caption, const QString& filter, const QString& suffix);
    void followPalette();
    void askSaveCsv();
    void askSavePicture();
    void showFigures();

    TrendModel& m_model;
    std::unique_ptr<Timer> m_timer;
    TrendChart* m_chart = nullptr; // owned by the view
    QChartView* m_view = nullptr;
    QTableWidget* m_figures = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_status = nullptr;
    QString m_port;
    QString m_logPath;
    AskPath m_askPath;
    bool m_paused = false;
};
