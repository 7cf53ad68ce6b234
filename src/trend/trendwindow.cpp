/*
 * Shows a model as a chart beside a table of figures, with buttons to pause, clear and save. The
 * window polls: each timer tick calls refresh(), which syncs the chart and rewrites the table
 * unless the display is paused. A picture is rendered from the window itself, whereas a CSV is
 * copied from the log file and does not depend on what the model still holds. The save functions
 * return an error text, empty on success, which the ask functions put into the status line.
 */
#include "trend/trendwindow.h"

#include "drawing/contrast.h"
#include "drawing/focusring.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"
#include "trend/trendaccessibility.h"
#include "trend/trendchart.h"
#include "trend/trendmodel.h"

#include <QApplication>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Has to match the headers below and be one more than the texts in showFigures(), which fill the
// columns after the name in the same order.
constexpr int FigureColumns = 6;
// Room for a title bar and the window's frame beside the client area.
constexpr QSize FrameAllowance{16, 40};

QStringList figureHeaders() {
    return {TrendWindow::tr("寄存器"), TrendWindow::tr("最新"), TrendWindow::tr("最低"),
            TrendWindow::tr("最高"),   TrendWindow::tr("平均"), TrendWindow::tr("失败")};
}

// `path` with `.suffix` added when its name has none (a name the operator gave a suffix of
// their own keeps it: the dialog asked about overwriting that name).
QString withSuffix(const QString& path, const QString& suffix) {
    // An empty path means that nothing was chosen and must stay empty. Otherwise "run" becomes
    // "run.csv", while "run.txt" stays.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString degreesText(std::optional<std::int16_t> tenths) {
    // 215 gives "21.5"; a register without a value yet gives the dash.
    return tenths ? QString::number(*tenths / 10.0, 'f', 1) : QStringLiteral("–");
}

} // namespace

TrendWindow::TrendWindow(TrendModel& model, TimerFactory& timers, QWidget* parent)
    : QWidget(parent), m_model(model), m_timer(timers.createTimer()) {
    installTrendAccessibility();
    // Created without a parent because the chart view below takes ownership of it.
    m_chart = new TrendChart(model);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chart"));
    m_view->setAccessibleName(tr("趋势图"));
    // The chart takes the focus first, so that a screen reader starts on what it shows.
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(480, 320);

    // One row per register in the model's order: the row number serves as the series index in
    // showFigures() and as the colour index in followPalette().
    m_figures = new QTableWidget(int(model.names().size()), FigureColumns, this);
    m_figures->setObjectName(QStringLiteral("figures"));
    m_figures->setHorizontalHeaderLabels(figureHeaders());
    m_figures->verticalHeader()->hide();
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->setSelectionMode(QAbstractItemView::NoSelection);
    m_figures->setAccessibleName(tr("统计"));
    // In the Tab order: the arrow keys go from figure to figure, each read with its header.
    m_figures->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table instead of stepping through its cells.
    m_figures->setTabKeyNavigation(false);
    // The table is made as wide as its columns, which is why it needs no horizontal scroll bar;
    // spare width goes to the chart.
    m_figures->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_figures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_figures->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (int row = 0; row < model.names().size(); ++row)
        for (int column = 0; column < FigureColumns; ++column) {
            // Every cell gets its item now, since item() returns null for a cell without one and
            // the later updates write straight to it.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            if (column == 0)
                item->setText(model.names().at(row));
            m_figures->setItem(row, column, item);
        }

    m_pause = new QPushButton(tr("暂停"), this);
    m_pause->setObjectName(QStringLiteral("pause"));
    auto* clearButton = new QPushButton(tr("清除"), this);
    clearButton->setObjectName(QStringLiteral("clear"));
    auto* csvButton = new QPushButton(tr("保存 CSV…"), this);
    csvButton->setObjectName(QStringLiteral("saveCsv"));
    auto* pictureButton = new QPushButton(tr("保存图片…"), this);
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

    // Returns the chosen path, or an empty string when the dialog is cancelled, which the ask
    // functions take as nothing to do.
    m_askPath = [this](const QString& caption, const QString& filter, const QString& proposed) {
        QFileDialog dialog(this, caption, proposed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QFileInfo(proposed).suffix());
        dialog.selectFile(proposed);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
    m_timer->setInterval(RefreshMs);
    connect(m_timer.get(), &Timer::tick, this, &TrendWindow::refresh);
    m_timer->start();
    setWindowTitle(tr("mk64d 趋势"));

    // Both calls use the chart and the table's items, so they come after those are built.
    followPalette();
    refresh();
    // The preferred size where the screen has room for it, else the room there is (measured
    // once the figures have their columns' widths).
    QSize size = PreferredSize;
    // An available area of 1280 x 720 leaves at most 1264 x 680 for the client area. Without a
    // screen the preferred size stands.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - FrameAllowance);
    // The layout's minimum wins over the screen's limit, so that no control is squeezed.
    resize(size.expandedTo(minimumSizeHint()));
    m_view->setFocus();
}

void TrendWindow::followPalette() {
    // A focus ring that shows on the window's colours (a dark palette).
    QPalette own = palette();
    // A changed palette comes back as a PaletteChange event, so this method can be entered again
    // through changeEvent(). The code below reads palette() afresh and so works with the new
    // colours.
    if (takeVisibleFocus(own, QApplication::palette(this)))
        setPalette(own);
    // The chart and the table draw no focus ring of their own: a border in the ring's colour.
    const QString ring = fusionFocusRing(palette().color(QPalette::Highlight)).name();
    // The transparent border takes the same 2 pixels as the focused one, so the content does not
    // shift when the focus moves.
    const QString sheet = QStringLiteral("%1 { border: 2px solid transparent; } "
                                         "%1:focus { border: 2px solid %2; }");
    for (QWidget* w : {static_cast<QWidget*>(m_view), static_cast<QWidget*>(m_figures)}) {
        // The class name as selector ties the border to this kind of widget; a bare rule would
        // also reach the child widgets inside it.
        const QString wanted = sheet.arg(QString::fromLatin1(w->metaObject()->className()), ring);
        // Setting a style sheet makes Qt restyle the widget, so an unchanged one is left alone.
        if (w->styleSheet() != wanted)
            w->setStyleSheet(wanted);
    }
    m_chart->followPalette(palette());
    // Each name takes its line's colour, passed through readableOn() against the table's
    // background. The chart's palette is set first, as the colours are read from the chart.
    for (int row = 0; row < m_model.names().size(); ++row)
        m_figures->item(row, 0)->setForeground(
            readableOn(m_chart->colour(row), palette().color(QPalette::Base)));
}

void TrendWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class handles the event first; closed() is sent only when the close was accepted.
    if (event->isAccepted())
        emit closed();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::setSource(const QString& port, int address) {
    // Kept for proposedName(), which builds file names from it.
    m_port = port;
    const QString title = tr("mk64d 趋势 — %1, 地址 %2").arg(port).arg(address);
    setWindowTitle(title);
    m_chart->setTitle(title);
}

void TrendWindow::setPlan(qint64 count, qint64 intervalMs) {
    // 60 readings at 1,000 ms plan 60,000 ms. A count of 0 has no planned end, which is passed on
    // as nullopt rather than as 0.
    m_chart->setPlannedMs(count > 0 ? std::optional<qint64>(count * intervalMs) : std::nullopt);
}

void TrendWindow::showEnded(bool portGone, qint64 readings) {
    // Brings in the readings since the last tick before the text announces the end. A paused
    // display stays as it is.
    refresh();
    setStatus(portGone ? tr("串口已断开: 读取已停止") : tr("已读取 %1 次").arg(readings));
}

void TrendWindow::showLogFailed(const QString& why) {
    refresh();
    setStatus(tr("无法写入记录文件: %1; 读取已停止").arg(why));
}

QString TrendWindow::proposedName(const QString& suffix, const QDateTime& at) const {
    // The port as a name: the device's last path part, other characters as "-".
    QString port = m_port.section(QLatin1Char('/'), -1);
    // "/dev/ttyUSB0" has already become "ttyUSB0"; a name without a slash is taken whole. A run of
    // other characters turns into a single "-", so "my port:1" becomes "my-port-1".
    port.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._]+")), QStringLiteral("-"));
    if (port.isEmpty())
        port = QStringLiteral("port");
    return QStringLiteral("mk64d-trend-%1-%2.%3")
        .arg(port, at.toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
}

void TrendWindow::refresh() {
    // Only the display stops: the model can go on taking readings, and the first refresh after the
    // pause shows them.
    if (m_paused)
        return;
    m_chart->sync();
    showFigures();
}

void TrendWindow::setPaused(bool paused) {
    // Set before refresh(), so that continuing catches up at once instead of at the next tick, and
    // pausing leaves the picture as it was.
    m_paused = paused;
    m_pause->setText(paused ? tr("继续") : tr("暂停"));
    refresh();
}

void TrendWindow::clear() {
    // Only the model is emptied. The log is not touched, so a CSV saved later still has the
    // readings from before the clear.
    m_model.clear();
    // Even paused, a clear shows the empty chart: what was there is gone.
    m_chart->sync();
    showFigures();
}

void TrendWindow::showFigures() {
    for (int row = 0; row < m_model.names().size(); ++row) {
        const TrendStatistics& s = m_model.series(row).statistics();
        QString last = degreesText(s.last);
        // After a failure its word takes the place of the last value, so that an old figure does
        // not pass for a current one; lowest, highest and mean stay.
        if (s.lastOutcome && *s.lastOutcome != TrendOutcome::Value)
            last = outcomeText(*s.lastOutcome);
        const auto mean = s.meanDegrees();
        const QString texts[] = {last, degreesText(s.min), degreesText(s.max),
                                 mean ? QString::number(*mean, 'f', 2) : QStringLiteral("–"),
                                 QString::number(s.failed)};
        // Column 0 holds the name set by the constructor, so column 1 takes texts[0].
        for (int column = 1; column < FigureColumns; ++column)
            m_figures->item(row, column)->setText(texts[column - 1]);
    }
    // The texts' widths change with the values, for example from "21.5" to "time-out", and the
    // table's own width follows its columns.
    m_figures->resizeColumnsToContents();
}

QString TrendWindow::chartDescription() const {
    // Built from the table's texts and the chart's axis rather than from the model, so that while
    // paused the description agrees with what is on screen.
    QStringList lines;
    for (int row = 0; row < m_model.names().size(); ++row) {
        // A value in degrees, else why the last reading failed, or "–" before any.
        QString latest = figure(row, 1);
        bool degrees = false;
        // The conversion serves only as a test: "21.5" passes and gets the unit, while "time-out"
        // and the dash do not.
        latest.toDouble(&degrees);
        if (degrees)
            latest += QStringLiteral(" °C");
        lines << tr("%1 最新 %2").arg(figure(row, 0), latest);
    }
    const QString format = QStringLiteral("HH:mm:ss");
    return tr("%1; 显示 %2 至 %3")
        .arg(lines.join(QStringLiteral(", ")), m_chart->timeAxis()->min().toString(format),
             m_chart->timeAxis()->max().toString(format));
}

QImage TrendWindow::picture(const QSize& size) {
    // This resizes the window itself, and it keeps the new size afterwards.
    resize(size);
    // For a window that is not shown yet, the layout may still be pending; activating it puts the
    // children in place before they are rendered.
    if (layout())
        layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // One image pixel per unit of size, whatever the screen's scaling.
    image.setDevicePixelRatio(1.0);
    // A new QImage has undefined contents, so it is filled before anything is drawn on it.
    image.fill(palette().color(QPalette::Window));
    render(&image);
    return image;
}

QString TrendWindow::savePicture(const QString& path, const QSize& size) {
    const QImage image = picture(size);
    // The format is named, so a file with another suffix is written as PNG too.
    if (!image.save(path, "PNG"))
        return tr("无法把图片写入 %1").arg(path);
    return QString();
}

QString TrendWindow::saveCsv(const QString& path) const {
    if (m_logPath.isEmpty())
        return tr("没有可保存的日志");
    // Opened for writing, the log would be emptied before it is read: it is kept as it is
    // (it has every reading, written line by line).
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(m_logPath).canonicalFilePath())
        return tr("%1 就是正在写入的日志, 已含全部读数").arg(path);
    // Written afresh rather than copied: a copy would keep the private mode of the temporary
    // log, and a new file takes the user's usual mode (umask).
    QFile log(m_logPath);
    if (!log.open(QIODevice::ReadOnly))
        return tr("无法读取日志 %1: %2").arg(m_logPath, log.errorString());
    QFile saved(path);
    if (!saved.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return tr("无法把日志复制到 %1: %2").arg(path, saved.errorString());
    while (!log.atEnd()) {
        // Copied in pieces of 65,536 bytes, so that a long log need not fit into memory.
        const QByteArray chunk = log.read(1 << 16);
        if (chunk.isEmpty() || saved.write(chunk) != chunk.size())
            return tr("无法把日志复制到 %1: %2").arg(path, saved.errorString());
    }
    // QFile buffers writes, so a full disk may show only when the buffer is flushed; success is
    // reported after that.
    if (!saved.flush())
        return tr("无法把日志复制到 %1: %2").arg(path, saved.errorString());
    return QString();
}

QString TrendWindow::askFor(const QString& caption, const QString& filter, const QString& suffix) {
    // The time in the name comes from the moment of asking, so saves in different seconds get
    // different proposals.
    const QString proposed =
        QDir::current().filePath(proposedName(suffix, QDateTime::currentDateTime()));
    return withSuffix(m_askPath(caption, filter, proposed), suffix);
}

void TrendWindow::askSaveCsv() {
    const QString path = askFor(tr("保存 CSV"), tr("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    // A cancelled dialog leaves the status line as it was.
    if (path.isEmpty())
        return;
    const QString why = saveCsv(path);
    setStatus(why.isEmpty() ? tr("已保存 %1").arg(path) : why);
}

void TrendWindow::askSavePicture() {
    const QString path = askFor(tr("保存图片"), tr("PNG 图片 (*.png)"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    // savePicture() resizes the window to the size it is given, so passing the present size leaves
    // the window unchanged.
    const QSize shown = size();
    const QString why = savePicture(path, shown);
    setStatus(why.isEmpty() ? tr("已保存 %1").arg(path) : why);
}

void TrendWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

QString TrendWindow::figure(int row, int column) const {
    // A row or column outside the table has no item and gives an empty text.
    const auto* item = m_figures->item(row, column);
    return item ? item->text() : QString();
}

QString TrendWindow::status() const {
    return m_status->text();
}
