#include "ui/frmmain.h"
#include "ui_frmmain.h"

#include "device/consoledelivery.h"
#include "device/registermap.h"
#include "device/replydecoder.h"
#include "device/replymatch.h"
#include "device/requestcatalogue.h"
#include "drawing/contrast.h"
#include "drawing/focusring.h"
#include "modbus/framecodec.h"
#include "modbus/rtuadu.h"
#include "platform/settingsstore.h"
#include "platform/timer.h"
#include "search/cautocomm.h"
#include "serial/ccomm.h"
#include "ui/consoleaccessibility.h"
#include "ui/maker.h"
#include "ui/requestmessages.h"
#include "ui/songfont.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <variant>

namespace {

const QString ConfigSection = QStringLiteral("Config");
const QString ComPortKey = QStringLiteral("ComPort");
const QString BaudrateKey = QStringLiteral("Baudrate");

constexpr int ReplyWaitMs = 300;
constexpr qreal WindowPointSize = 14.25;
constexpr qreal PortListPointSize = 9;
const QColor TitleBlue(0, 0, 255);
constexpr qreal MinimumPortListPointSize = 6;
// Pixels a glyph's ink may reach past its advance, kept free at the field's right edge.
constexpr int GlyphOverhang = 3;

// Controls with a font of their own; every other control takes the window's 宋体 14.25 pt.
struct ControlFont {
    const char* control;
    qreal pointSize;
    bool bold;
};
constexpr ControlFont controlFonts[] = {
    {"Label5", 27.75, true},     {"txtMonitor", 9, false},        {"Frame1", 9, false},
    {"ComboPort", 9, false},     {"cmdClosePort", 9, false},      {"cmdOpenPort", 9, false},
    {"Command24", 9, false},     {"Command10", 9, false},         {"Command16", 10.5, false},
    {"Frame15", 10.5, false},    {"Frame3", 10.5, false},         {"Frame2", 10.5, false},
    {"Frame4", 10.5, false},     {"Frame5", 10.5, false},         {"Frame7", 10.5, false},
    {"Frame6", 10.5, false},     {"Frame24", 10.5, false},        {"Frame23", 10.5, false},
    {"Frame8", 10.5, false},     {"Combt", 10.5, false},          {"StopBit", 10.5, false},
    {"Parity", 10.5, false},     {"Command12", 10.5, false},      {"Command19", 10.5, false},
    {"Command22", 10.5, false},  {"Array_type_CH1", 10.5, false}, {"Array_type_CH2", 10.5, false},
    {"Command15", 10.5, false},  {"Command11", 10.5, false},      {"bt", 10.5, false},
    {"usart_stop", 10.5, false}, {"usart_PS", 10.5, false},
};

// The controls that take the focus, in ascending tab position (frames and the title label
// take none).
constexpr const char* tabOrder[] = {
    "txtMonitor",     "Command21",  "Command20", "Command6",
    "Command7",       "fhGPRSaddr", "bt",        "cmdClosePort",
    "cmdOpenPort",    "ComboPort",  "just1",     "Command2",
    "Command3",       "CH1",        "Command8",  "Combt",
    "Command1",       "Command9",   "CH2",       "Command12",
    "Command13",      "Command14",  "just2",     "Command19",
    "Command22",      "Command24",  "Command10", "Command11",
    "Command15",      "Command41",  "Command40", "Array_type_CH2",
    "Array_type_CH1", "Command27",  "Command26", "Command25",
    "NtcTemp",        "usart_stop", "Command65", "Command64",
    "Command60",      "Command55",  "usart_PS",  "Command23",
    "Slaveaddr",      "Parity",     "StopBit",   "Command36",
    "random_ID",      "Command16",
};

QString hexText(const std::vector<std::uint8_t>& bytes) {
    return QString::fromStdString(GetHEXString(bytes));
}

// A remembered list position: a whole decimal number, or nothing.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

frmMain::frmMain(const Platform& platform, SerialLibrary& serial, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_serial(serial), m_ui(new Ui::frmMain),
      m_timerPCComm(platform.timers.createTimer()), m_timer1(platform.timers.createTimer()) {
    installSongFontSubstitution();
    installConsoleAccessibility();
    m_ui->setupUi(this);
    for (QWidget* child : findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            m_controls.insert(child->objectName(), child);

    setWindowTitle(tr("MK64-D 调试软件") + QLatin1Char(' ') + QString::fromUtf8(MakerSiteName) +
                   QStringLiteral(" V1.2"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(709, 513);
    applyFonts();
    followPalette();

    m_ui->txtMonitor->setPlainText(tr("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));
    // Lists have no selection at creation; the sensor-type lists show a prompt instead.
    for (QComboBox* list : findChildren<QComboBox*>())
        list->setCurrentIndex(-1);
    for (QComboBox* list : {m_ui->Array_type_CH1, m_ui->Array_type_CH2}) {
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setEditText(requestMessage(sensorTypePrompt));
    }
    applyTabOrder();
    announceListEntries(this);

    // timerPCComm has no interval until the channel takes it. Timer1's tick is bound here, before
    // any search binds it, so the window's handler runs first on every tick.
    m_timer1->setInterval(ReplyWaitMs);
    connect(m_timer1.get(), &Timer::tick, this, &frmMain::Timer1_Timer, Qt::DirectConnection);
    connectControls();
}

frmMain::~frmMain() {
    if (m_loaded && !m_unloaded)
        Form_Unload();
}

void frmMain::applyFonts() {
    setFont(songFont(WindowPointSize));
    // A frame's font must not pass to its children: each control gets its own.
    for (QWidget* control : std::as_const(m_controls))
        control->setFont(songFont(WindowPointSize));
    for (const ControlFont& f : controlFonts)
        if (QWidget* w = m_controls.value(QString::fromLatin1(f.control)))
            w->setFont(songFont(f.pointSize, f.bold));
}

// The title's blue, kept readable on the window's background (a dark palette), and a focus
// ring that shows on it.
void frmMain::followPalette() {
    QPalette own = palette();
    if (takeVisibleFocus(own, QApplication::palette(this)))
        setPalette(own);
    QPalette title = m_ui->Label5->palette();
    const QColor readable = readableOn(TitleBlue, palette().color(QPalette::Window));
    if (title.color(QPalette::WindowText) == readable)
        return;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        title.setColor(group, QPalette::WindowText, readable);
    m_ui->Label5->setPalette(title);
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

void frmMain::applyTabOrder() {
    QWidget* previous = nullptr;
    for (const char* name : tabOrder) {
        QWidget* w = m_controls.value(QString::fromLatin1(name));
        if (previous && w)
            setTabOrder(previous, w);
        previous = w;
    }
}

void frmMain::connectControls() {
    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(m_ui->Command10, &QPushButton::clicked, this, &frmMain::Command10_Click);
    connect(m_ui->Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    // Selecting from code raises this as the operator's choice does, so decoded replies pass
    // the guard too.
    connect(m_ui->bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Click);
    for (const RequestEntry& entry : requestCatalogue()) {
        auto* button = qobject_cast<QPushButton*>(
            m_controls.value(QString::fromUtf8(entry.control.data(), entry.control.size())));
        if (button)
            connect(button, &QPushButton::clicked, this,
                    [this, e = &entry] { requestClicked(*e); });
    }
}

void frmMain::showWindow() {
    const bool first = !m_loaded;
    if (first) {
        m_loaded = true;
        Form_Load();
    }
    show();
    if (first) {
        // Centred as a whole, frame included (known once the window is shown). Larger than the
        // screen (a large scale on a small screen), its title bar stays on the screen, so that
        // it can still be moved and closed.
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect room = screen->availableGeometry();
            QRect placed =
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), room);
            placed.moveTopLeft(
                QPoint(std::max(placed.left(), room.left()), std::max(placed.top(), room.top())));
            move(placed.topLeft());
        }
    }
    m_ui->txtMonitor->setFocus();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_loaded && !m_unloaded)
        Form_Unload();
    event->accept();
}

// ---- Port, settings and monitor ----

QString frmMain::rememberedValue(const QString& key) const {
    return m_platform.settings.value(applicationSettingsName(), ConfigSection, key,
                                     QStringLiteral("0"));
}

void frmMain::Form_Load() {
    AllowMonitor = true;
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);

    m_oAC = new cAutoComm(m_platform.events, this);
    m_oComm = std::make_unique<cComm>(m_serial, m_platform.clock, m_platform.timers);
    connect(m_oComm.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm, Qt::DirectConnection);
    connect(m_oComm.get(), &cComm::OnPortGone, this, &frmMain::oComm_OnPortGone,
            Qt::DirectConnection);
    m_oComm->InitObject(m_timerPCComm.get());
    SetButtonState();

    std::vector<std::int32_t> ports;
    const std::int32_t n = m_oComm->GetComPortList(ports);
    if (n > 0) {
        m_ui->ComboPort->clear();
        for (std::int32_t i = 0; i < n && i < std::int32_t(ports.size()); ++i) {
            m_ui->ComboPort->addItem(QStringLiteral("COM") + QString::number(ports[i]));
            if (m_describePort)
                m_ui->ComboPort->setItemData(i, m_describePort(ports[i]), Qt::ToolTipRole);
        }
        // A remembered text that is not a whole number counts as absent (0). A port that is no
        // longer there gives the first one; the stored position stays until the next open.
        const int s = wholeNumber(rememberedValue(ComPortKey)).value_or(0);
        m_ui->ComboPort->setCurrentIndex(s >= 0 && s < n ? s : 0);
        fitPortList();
    } else {
        m_platform.messages.show(tr("未发现串口!"), MessageBoxes::Icon::Information, tr("警告"));
    }

    // Absent, not a whole number or past the list: the first entry.
    int b = wholeNumber(rememberedValue(BaudrateKey)).value_or(0);
    if (b < 0 || b >= m_ui->Combt->count())
        b = 0;
    m_ui->Combt->setCurrentIndex(b);
}

void frmMain::Form_Unload() {
    m_unloaded = true;
    if (m_oComm)
        m_oComm->CloseComm();
    releaseSearch();
    m_oComm.reset();
}

void frmMain::cmdOpenPort_Click() {
    const QString portText = m_ui->ComboPort->currentText();
    if (portText.isEmpty()) {
        if (m_ui->ComboPort->count() == 0)
            m_platform.messages.show(tr("没有可打开的串口!"), MessageBoxes::Icon::Information);
        return;
    }
    const std::int32_t port = portText.mid(3).toInt();
    const std::int32_t rate = m_ui->Combt->currentText().toInt();
    if (m_oComm)
        m_oComm->OpenComm(port, rate, m_ui->StopBit->currentIndex(), m_ui->Parity->currentIndex());
    SetButtonState();
    const QString app = applicationSettingsName();
    m_platform.settings.setValue(app, ConfigSection, ComPortKey,
                                 QString::number(m_ui->ComboPort->currentIndex()));
    m_platform.settings.setValue(app, ConfigSection, BaudrateKey,
                                 QString::number(m_ui->Combt->currentIndex()));
    m_ui->Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    if (m_oComm)
        m_oComm->CloseComm();
    SetButtonState();
    m_ui->Command1->setEnabled(true);
}

void frmMain::SetButtonState() {
    const bool open = m_oComm && m_oComm->PortOpen();
    m_ui->ComboPort->setEnabled(!open);
    m_ui->cmdOpenPort->setEnabled(!open);
    m_ui->cmdClosePort->setEnabled(open);
}

void frmMain::AppendMonitor(const QString& text) {
    m_ui->txtMonitor->appendLine(text);
}

void frmMain::Command23_Click() {
    m_ui->txtMonitor->setPlainText(QStringLiteral(" "));
}

// ---- Requests ----

// Decimal numbers are read and shown with the separator of the user's number settings, which
// the window's language does not change.
char frmMain::decimalSeparator() const {
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? char(point.at(0).unicode()) : '.';
}

// The port list's closed box keeps its place and size: a long name ("COM10" to "COM99") is drawn
// in a smaller size of its font so that it shows whole. The list that drops down is as wide as
// its longest entry; the box's tooltip is the chosen entry's device.
void frmMain::fitPortList() {
    QComboBox* box = m_ui->ComboPort;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const int room =
        box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    QFont font = songFont(PortListPointSize);
    QString longest;
    for (int i = 0; i < box->count(); ++i)
        if (QFontMetrics(font).horizontalAdvance(box->itemText(i)) >
            QFontMetrics(font).horizontalAdvance(longest))
            longest = box->itemText(i);
    // The 宋体 face has no condensed cut: a smaller size of it is the narrower font.
    for (qreal size = PortListPointSize; size >= MinimumPortListPointSize; size -= 0.25) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(longest) <= room - GlyphOverhang)
            break;
    }
    box->setFont(font);
    // The entries that drop down keep the full size.
    box->view()->setFont(songFont(PortListPointSize));
    QFontMetrics listMetrics(box->view()->font());
    int listWidth = 0;
    for (int i = 0; i < box->count(); ++i)
        listWidth = std::max(listWidth, listMetrics.horizontalAdvance(box->itemText(i)));
    box->view()->setMinimumWidth(listWidth + 2 * box->view()->frameWidth() +
                                 box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    const auto showDevice = [box] {
        box->setToolTip(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString());
    };
    connect(box, &QComboBox::currentIndexChanged, this, showDevice);
    showDevice();
}

int frmMain::listIndex(const QString& control) const {
    auto* list = qobject_cast<QComboBox*>(m_controls.value(control));
    if (!list)
        return -1;
    const int index = list->currentIndex();
    if (index >= 0 && list->isEditable() && list->currentText() != list->itemText(index))
        return -1;
    return index;
}

void frmMain::requestClicked(const RequestEntry& entry) {
    RequestInputs inputs;
    inputs.Slaveaddr = m_ui->Slaveaddr->text().toStdString();
    inputs.fhGPRSaddr = m_ui->fhGPRSaddr->text().toStdString();
    inputs.just1 = m_ui->just1->text().toStdString();
    inputs.just2 = m_ui->just2->text().toStdString();
    inputs.bt = listIndex(QStringLiteral("bt"));
    inputs.usart_stop = listIndex(QStringLiteral("usart_stop"));
    inputs.usart_PS = listIndex(QStringLiteral("usart_PS"));
    inputs.Array_type_CH1 = listIndex(QStringLiteral("Array_type_CH1"));
    inputs.Array_type_CH2 = listIndex(QStringLiteral("Array_type_CH2"));
    inputs.decimalSeparator = decimalSeparator();

    const auto built = buildRequest(entry, inputs);
    if (const auto* error = std::get_if<RequestError>(&built)) {
        // A missing selection is told without icon; a bad number like the port message.
        m_platform.messages.show(requestMessage(error->message),
                                 error->kind == RequestError::MissingSelection
                                     ? MessageBoxes::Icon::None
                                     : MessageBoxes::Icon::Information);
        return;
    }
    for (std::string_view name : entry.cleared) {
        QWidget* w = m_controls.value(QString::fromUtf8(name.data(), name.size()));
        if (auto* box = qobject_cast<QLineEdit*>(w)) {
            box->setText(QStringLiteral(" "));
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            list->setCurrentIndex(-1);
            if (list->isEditable())
                list->setEditText(QStringLiteral(" "));
        }
    }
    m_pendingKind = entry.kind;
    // Only a reply to this read is decoded from now on; a write waits for none.
    const ByteFrame frame = std::get<CatalogueRequest>(built).frame();
    m_outstandingRead = outstandingRead(frame);
    SendCommand(frame);
}

void frmMain::SendCommand(const ByteFrame& frame) {
    if (m_oComm && m_oComm->PortOpen()) {
        // A frame the library did not take never went out: the channel reports the port gone.
        const bool taken = m_oComm->SendData(frame);
        if (taken && AllowMonitor)
            AppendMonitor(tr("发送: \r\n") + hexText(frame));
    } else {
        m_platform.messages.show(tr("串口未打开!"), MessageBoxes::Icon::Information);
    }
}

void frmMain::Command10_Click() {
    m_ui->Array_type_CH1->setCurrentIndex(0);
    m_ui->Array_type_CH2->setCurrentIndex(0);
}

void frmMain::Command24_Click() {
    m_ui->just1->setText(QStringLiteral("0"));
    m_ui->just2->setText(QStringLiteral("0"));
}

void frmMain::bt_Click() {
    if (m_ui->bt->currentIndex() == btUnsupportedIndex)
        m_ui->bt->setCurrentIndex(btFallbackIndex);
}

// ---- Replies ----

void frmMain::oComm_OnComm() {
    if (m_pendingKind == KindSearch)
        return;
    m_timer1->stop();
    m_timer1->start();
}

void frmMain::Timer1_Timer() {
    m_timer1->stop();
    if (m_pendingKind != KindSearch)
        ProcessReply();
}

// The port's device went away and the channel closed it: the port controls show it closed,
// and requests get "串口未打开!" as for any closed port.
void frmMain::oComm_OnPortGone(std::int32_t ComPort) {
    AppendMonitor(tr("串口已断开: COM") + QString::number(ComPort));
    SetButtonState();
}

void frmMain::ProcessReply() {
    if (!m_oComm)
        return;
    // With nothing held, GetData's one byte is no reply.
    const std::int32_t held = m_oComm->DataLen();
    m_replyBytes = m_oComm->GetData();
    if (held <= 0)
        return;
    // Every byte is shown: a delivery that is no good frame, nor a sequence of them, is logged
    // as it came, and nothing is decoded.
    const ConsoleDelivery delivery = readDelivery(m_replyBytes, m_outstandingRead);
    if (delivery.frames.empty()) {
        if (AllowMonitor)
            AppendMonitor(tr("接收(校验错误): \r\n") + hexText(m_replyBytes));
        return;
    }
    if (delivery.answer)
        applyReply(delivery.frames[*delivery.answer]);
    if (AllowMonitor) {
        for (const ByteFrame& frame : delivery.frames)
            AppendMonitor(tr("接收: \r\n") + hexText(frame));
    }
}

void frmMain::applyReply(const ByteFrame& reply) {
    const DecodeResult decoded =
        decodeReply(m_pendingKind, reply, m_decodedValue, decimalSeparator());
    for (const FieldUpdate& update : decoded.updates) {
        QWidget* w =
            m_controls.value(QString::fromUtf8(update.control.data(), update.control.size()));
        if (auto* box = qobject_cast<QLineEdit*>(w)) {
            if (update.text)
                box->setText(QString::fromStdString(*update.text));
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            if (update.select && *update.select >= 0 && *update.select < list->count())
                list->setCurrentIndex(*update.select);
            else if (update.text && list->isEditable())
                list->setEditText(QString::fromStdString(*update.text));
        }
    }
    m_decodedValue = decoded.decodedValue;
}

// ---- Device search ----

void frmMain::Command1_Click() {
    m_ui->CH1->setText(QStringLiteral(" "));
    m_ui->bt->setCurrentIndex(0);
    m_ui->just1->setText(QStringLiteral(" "));
    m_ui->fhGPRSaddr->setText(QStringLiteral(" "));
    // Every station answers address 0: the first five registers tell its settings.
    const ByteFrame probe = rtuFrame(0, Pdu::readRegisters(0x0000, 5));
    m_ui->Command1->setEnabled(false);
    m_pendingKind = KindSearch;
    m_outstandingRead.reset();

    releaseSearch();
    m_oAC = new cAutoComm(m_platform.events, this);
    connect(m_oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK, Qt::DirectConnection);
    m_oAC->InitComm(m_oComm.get(), m_timer1.get(), probe);
    m_oAC->StartAutoDetect();
}

void frmMain::oAC_RecvData(const std::vector<std::uint8_t>& outData, bool& isContinue) {
    AppendMonitor(tr("收到: \r\n    ") + hexText(outData));
    isContinue = false;
    if (!m_oAC)
        return;
    const int port =
        m_ui->ComboPort->findText(QStringLiteral("COM") + QString::number(m_oAC->ComPort()));
    if (port >= 0)
        m_ui->ComboPort->setCurrentIndex(port);
    const std::int32_t rate = m_oAC->Baudrate();
    for (int i = 0; i < m_ui->Combt->count(); ++i) {
        bool ok = false;
        if (m_ui->Combt->itemText(i).toInt(&ok) == rate && ok) {
            m_ui->Combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate) {
    AppendMonitor(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK) {
    AppendMonitor(tr("完成检测: COM-%1, 波特率 = %2, %3")
                      .arg(CurCommPort)
                      .arg(CurBaudrate)
                      .arg(isOK ? tr("通讯正常") : tr("通讯超时")));
}

void frmMain::oAC_AllOK() {
    AppendMonitor(tr("检测完成!"));
    releaseSearch();
    m_ui->Command1->setEnabled(true);
}

// The search may be releasing from inside its own tick: cut its bindings now, delete it once
// that tick has returned (the window, its parent, deletes it at the latest).
void frmMain::releaseSearch() {
    if (!m_oAC)
        return;
    disconnect(m_oAC, nullptr, this, nullptr);
    m_oAC->release();
    m_oAC->deleteLater();
    m_oAC = nullptr;
}
