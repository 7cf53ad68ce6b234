#include "trend/trendwindow.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"
#include "trend/trendchart.h"
#include "trend/trendmodel.h"

#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QStringList figureHeaders{"register", "last", "min", "max", "mean", "failed"};

QString degreesText(std::optional<std::int16_t> tenths) {
    return tenths ? QString::number(*tenths / 10.0, 'f', 1) : QStringLiteral("–");
}

} // namespace

TrendWindow::TrendWindow(TrendModel& model, TimerFactory& timers, QWidget* parent)
    : QWidget(parent), m_model(model), m_timer(timers.createTimer()) {
    m_chart = new TrendChart(model);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chart"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(480, 320);

    m_figures = new QTableWidget(int(model.names().size()), int(figureHeaders.size()), this);
    m_figures->setObjectName(QStringLiteral("figures"));
    m_figures->setHorizontalHeaderLabels(figureHeaders);
    m_figures->verticalHeader()->hide();
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->setSelectionMode(QAbstractItemView::NoSelection);
    m_figures->setFocusPolicy(Qt::NoFocus);
    m_figures->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_figures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_figures->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (int row = 0; row < model.names().size(); ++row)
        for (int column = 0; column < figureHeaders.size(); ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            if (column == 0) {
                item->setText(model.names().at(row));
                item->setForeground(m_chart->colour(row));
            }
            m_figures->setItem(row, column, item);
        }

    m_pause = new QPushButton(QStringLiteral("pause"), this);
    m_pause->setObjectName(QStringLiteral("pause"));
    auto* clearButton = new QPushButton(QStringLiteral("clear"), this);
    clearButton->setObjectName(QStringLiteral("clear"));
    auto* csvButton = new QPushButton(QStringLiteral("save CSV…"), this);
    csvButton->setObjectName(QStringLiteral("saveCsv"));
    auto* pictureButton = new QPushButton(QStringLiteral("save picture…"), this);
    pictureButton->setObjectName(QStringLiteral("savePicture"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clearButton);
    auto* saves = new QHBoxLayout;
    saves->addWidget(csvButton);
    saves->addWidget(pictureButton);
    auto* side = new QVBoxLayout;
    side->addWidget(m_figures, 1);
    side->addLayout(buttons);
    side->addLayout(saves);
    side->addWidget(m_status);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(side, 0);

    connect(m_pause, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    connect(clearButton, &QPushButton::clicked, this, &TrendWindow::clear);
    connect(csvButton, &QPushButton::clicked, this, &TrendWindow::askSaveCsv);
    connect(pictureButton, &QPushButton::clicked, this, &TrendWindow::askSavePicture);

    m_askPath = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
    m_timer->setInterval(RefreshMs);
    connect(m_timer.get(), &Timer::tick, this, &TrendWindow::refresh);
    m_timer->start();
    setWindowTitle(QStringLiteral("mk64d trend"));
    resize(1100, 600);
    refresh();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::setSource(const QString& port, int address) {
    const QString title = QStringLiteral("mk64d trend — %1, address %2").arg(port).arg(address);
    setWindowTitle(title);
    m_chart->setTitle(title);
}

void TrendWindow::refresh() {
    if (m_paused)
        return;
    m_chart->sync();
    showFigures();
}

void TrendWindow::setPaused(bool paused) {
    m_paused = paused;
    m_pause->setText(paused ? QStringLiteral("resume") : QStringLiteral("pause"));
    refresh();
}

void TrendWindow::clear() {
    m_model.clear();
    // Even paused, a clear shows the empty chart: what was there is gone.
    m_chart->sync();
    showFigures();
}

void TrendWindow::showFigures() {
    for (int row = 0; row < m_model.names().size(); ++row) {
        const TrendStatistics& s = m_model.series(row).statistics();
        QString last = degreesText(s.last);
        if (s.lastOutcome && *s.lastOutcome != TrendOutcome::Value)
            last = outcomeText(*s.lastOutcome);
        const auto mean = s.meanDegrees();
        const QString texts[] = {last, degreesText(s.min), degreesText(s.max),
                                 mean ? QString::number(*mean, 'f', 2) : QStringLiteral("–"),
                                 QString::number(s.failed)};
        for (int column = 1; column < figureHeaders.size(); ++column)
            m_figures->item(row, column)->setText(texts[column - 1]);
    }
    m_figures->resizeColumnsToContents();
}

QImage TrendWindow::picture(const QSize& size) {
    resize(size);
    if (layout())
        layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(palette().color(QPalette::Window));
    render(&image);
    return image;
}

QString TrendWindow::savePicture(const QString& path, const QSize& size) {
    const QImage image = picture(size);
    if (!image.save(path, "PNG"))
        return QStringLiteral("could not write the picture to %1").arg(path);
    return QString();
}

QString TrendWindow::saveCsv(const QString& path) const {
    if (m_logPath.isEmpty())
        return QStringLiteral("no log to save");
    if (QFile::exists(path) && !QFile::remove(path))
        return QStringLiteral("could not replace %1").arg(path);
    QFile log(m_logPath);
    if (!log.copy(path))
        return QStringLiteral("could not copy the log to %1: %2").arg(path, log.errorString());
    return QString();
}

void TrendWindow::askSaveCsv() {
    const QString path = m_askPath(QStringLiteral("save CSV"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    const QString why = saveCsv(path);
    setStatus(why.isEmpty() ? QStringLiteral("saved %1").arg(path) : why);
}

void TrendWindow::askSavePicture() {
    const QString path =
        m_askPath(QStringLiteral("save picture"), QStringLiteral("PNG picture (*.png)"));
    if (path.isEmpty())
        return;
    const QSize shown = size();
    const QString why = savePicture(path, shown);
    setStatus(why.isEmpty() ? QStringLiteral("saved %1").arg(path) : why);
}

void TrendWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

QString TrendWindow::figure(int row, int column) const {
    const auto* item = m_figures->item(row, column);
    return item ? item->text() : QString();
}

QString TrendWindow::status() const {
    return m_status->text();
}
