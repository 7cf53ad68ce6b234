// The main window's controls as laid out: names, kinds, places, texts, entries, tooltips, fonts,
// enabled states and the keyboard order, read from the real widgets after the window's load.
#include "drawing/contrast.h"
#include "drawing/focusring.h"
#include "support/fakeseriallibrary.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"
#include "ui/maker.h"
#include "ui/monitorview.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Combt and bt are both checked against this list entry by entry, so its order counts as well as
// its values. 43000 belongs in it although both lists' tooltips say it is not supported.
const QStringList speeds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                         "19200", "38400", "43000", "56000", "57600", "115200"};
// These are the entries of both Array_type lists. The prompt 请选择 that those lists show is not one
// of them, which is why controls() expects no current index there.
const QStringList sensorTypes{"K", "J", "R", "S", "T", "E", "B", "N"};

// The controls in ascending tab position (frames and the title take no focus).
const QStringList tabOrder{"txtMonitor",     "Command21",  "Command20", "Command6",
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
                           "random_ID",      "Command16"};

// The named control that holds `w` (the inner line edit of an editable list, for instance).
QString controlOf(QWidget* w, QWidget* window) {
    // The walk goes from the widget up through its parents and stops at the first name found in
    // tabOrder. Reaching the window, or starting from null when nothing has the focus, ends it.
    for (; w && w != window; w = w->parentWidget())
        if (tabOrder.contains(w->objectName()))
            return w->objectName();
    // An empty name can't match an entry of tabOrder, so focus that lands on an unlisted widget
    // shows up as a failed comparison instead of being skipped.
    return QString();
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a data-driven one
// around each row, so no test sees a window that another has changed. The _data functions run
// once, ahead of the first init() of their test, and so can't use m_window.
class tst_frmmain_layout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void window();
    void tabOrderFollowsTheTabPositions();
    void hiddenSearchButtonIsReachedByTabAndPressedWithSpace();
    void titleReadableUnderEveryPalette();
    void focusRingShowsUnderEveryPalette_data();
    void focusRingShowsUnderEveryPalette();
    // Qt Test finds a test's rows by the _data suffix, so the drawing test needs a function of its
    // own name to run on the same palettes.
    void focusRingDrawnInItsColour_data() { focusRingShowsUnderEveryPalette_data(); }
    void focusRingDrawnInItsColour();
    void titleBarOnTheScreen();

private:
    // The window is made from the other two, and the fake library from the platform's clock.
    // Declaring them in this order makes the implicit destruction run from the window back to the
    // platform, as cleanup() does.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<FakeSerialLibrary> m_serial;
    std::unique_ptr<frmMain> m_window;
    // The search goes through all levels below the window, so controls inside frames are found by
    // name alone. The result is null if no child has both that name and type T; controls() asks
    // for QWidget to accept any kind.
    template <typename T> T* control(const QString& name) { return m_window->findChild<T*>(name); }
};

// The title is pure blue on the usual light window; on a dark one it is lightened to a contrast
// of at least 4.5:1, and back to blue when the palette is light again.
void tst_frmmain_layout::titleReadableUnderEveryPalette() {
    auto* title = control<QLabel>("Label5");
    const QPalette light = QApplication::palette();
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    // The checks below follow with no event processing in between, so the title has to have its
    // new colour by the time this call returns.
    QApplication::setPalette(dark);
    // This guards the test itself: blue on #2B2B2B is only about 1.6:1 by the WCAG formula, so a
    // title that simply stayed blue would fail the next check. With a lighter test background that
    // check could pass without any recolouring.
    QVERIFY(contrastRatio(QColor(0, 0, 255), dark.color(QPalette::Window)) < 4.5);
    // A palette holds separate colours for the active and the inactive window, and a title
    // readable in one state could still be unreadable in the other.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        QVERIFY(contrastRatio(title->palette().color(group, QPalette::WindowText),
                              m_window->palette().color(group, QPalette::Window)) >= 4.5);
    // A window made under the dark palette starts readable too.
    frmMain another(m_platform->platform, *m_serial);
    QVERIFY(
        contrastRatio(another.findChild<QLabel*>("Label5")->palette().color(QPalette::WindowText),
                      dark.color(QPalette::Window)) >= 4.5);
    // Going back to the light palette also shows that the lightened colour is worked out anew for
    // each palette and does not stick.
    QApplication::setPalette(light);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

// Each row is a whole application palette, built by changing a copy of the current one. Roles that
// a row doesn't set keep the colours of the palette it was copied from.
void tst_frmmain_layout::focusRingShowsUnderEveryPalette_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light, Qt's own") << QApplication::palette();
    // Windows' default colours: its blue highlight, whose ring is too light on a light window.
    QPalette windows = QApplication::palette();
    // Only the active and inactive groups are changed, since the tests read no others. The
    // disabled group keeps its old colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        windows.setColor(group, QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
        windows.setColor(group, QPalette::Button, QColor(0xf0, 0xf0, 0xf0));
        windows.setColor(group, QPalette::Base, Qt::white);
        windows.setColor(group, QPalette::Highlight, QColor(0x00, 0x78, 0xd7));
        windows.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    QTest::newRow("Windows' default") << windows;
    // A dark window with Windows' light buttons: a ring between them, neither dark nor light.
    QPalette between = windows;
    // With the window at #202020 and buttons at #f0f0f0, a ring 3:1 from both must have a WCAG
    // relative luminance between about 0.14 and 0.26. This row therefore catches a correction that
    // only ever darkens or only ever lightens.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        between.setColor(group, QPalette::Window, QColor(0x20, 0x20, 0x20));
        between.setColor(group, QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    }
    QTest::newRow("dark window, light buttons") << between;
    // qt6ct's "darker" colours, as a desktop's dark theme hands them to Qt.
    QPalette darker = QApplication::palette();
    // The colours are given as plain RGB numbers. QColor ignores the alpha part of such a number,
    // so 0x222020 is opaque although its top byte is zero.
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } darkerColours[] = {{QPalette::Window, 0x222020},    {QPalette::WindowText, 0xffffff},
                         {QPalette::Button, 0x424245},    {QPalette::ButtonText, 0xffffff},
                         {QPalette::Base, 0x3d3d3d},      {QPalette::Text, 0xffffff},
                         {QPalette::Highlight, 0x12608a}, {QPalette::HighlightedText, 0xf9f9f9}};
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto& c : darkerColours)
            darker.setColor(group, c.role, c.colour);
    QTest::newRow("qt6ct darker") << darker;
    QPalette grey = darker;
    // A grey highlight has no hue to set it apart: #505050 is only about 1.3:1 from the text
    // boxes' #3d3d3d, so the ring has to gain its contrast by lightness alone.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        grey.setColor(group, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    QTest::newRow("dark with a grey highlight") << grey;
}

// The focus ring stands out by 3:1 from the window, buttons and text boxes it is drawn on; the
// text of a selection reads on a highlight changed for it (4.5:1), or as well as before.
void tst_frmmain_layout::focusRingShowsUnderEveryPalette() {
    QFETCH(QPalette, palette);
    const QPalette before = QApplication::palette();
    // The QVERIFY macros return from the function on failure, so a restoring call at the end would
    // be skipped and the next row would start under this row's palette. The guard restores it on
    // every way out.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QApplication::setPalette(palette);
    // Palette changes that reach the window through posted events are handled here, before its
    // palette is read.
    QCoreApplication::processEvents();
    // The window's own palette is read, not the one just set, because the highlight shown may
    // differ from the one handed in. The checks below compare the two.
    const QPalette shown = m_window->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        // The ring's colour is derived from the highlight and is not a palette role itself, so its
        // contrast can't be read from the palette directly.
        const QColor ring = fusionFocusRing(shown.color(group, QPalette::Highlight));
        for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            QVERIFY2(contrastRatio(ring, shown.color(group, role)) >= 3.0,
                     qPrintable(QString("%1 on %2: %3")
                                    .arg(ring.name(), shown.color(group, role).name())
                                    .arg(contrastRatio(ring, shown.color(group, role)))));
        // The ratio before any change comes from the row's palette. It sets the bar below: white
        // on #0078d7 is about 4.499:1 by the WCAG formula, a hair under 4.5, so there the given
        // ratio is what must be kept. #f9f9f9 on #12608a is about 6.5:1, so there 4.5 is enough.
        const double given = contrastRatio(palette.color(group, QPalette::HighlightedText),
                                           palette.color(group, QPalette::Highlight));
        const QColor text = shown.color(group, QPalette::HighlightedText);
        const QColor highlight = shown.color(group, QPalette::Highlight);
        QVERIFY2(contrastRatio(text, highlight) >= std::min(4.5, given),
                 qPrintable(text.name() + " on " + highlight.name()));
    }
}

// Fusion draws the ring in that colour around a focused text box.
void tst_frmmain_layout::focusRingDrawnInItsColour() {
    QFETCH(QPalette, palette);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    const QPalette shown = m_window->palette();
    // A widget has the keyboard focus only while its window is active, and without focus no ring
    // is drawn. So the window is activated and waited for before the box is given the focus.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* box = control<QLineEdit>("Slaveaddr");
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // Only the box is rendered, so the ring colour can't be matched by a highlight elsewhere in
    // the window.
    const QImage drawn = box->grab().toImage();
    // The active group is the right one here because the window was made active above.
    const QRgb ring = fusionFocusRing(shown.color(QPalette::Active, QPalette::Highlight)).rgb();
    // Pixels are counted on an exact match of red, green and blue; the masks drop the alpha byte,
    // which says nothing about the colour.
    int ringPixels = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ringPixels += (drawn.pixel(x, y) & 0xffffff) == (ring & 0xffffff);
    // A closed ring has a top and a bottom edge, close to two widths of pixels, plus its sides.
    // Asking for one width leaves room for blended pixels at rounded corners. At a scale of 1 the
    // box is 735 / 15 = 49 px wide, so 49 matches are enough.
    QVERIFY2(ringPixels >= drawn.width(), qPrintable(QString::number(ringPixels)));
}

// Centred, or where the window is larger than the screen (tst_frmmain_small_screen: a scale of
// 1.5 on a 1024 × 600 screen) at the screen's top left, so that its title bar can be reached.
void tst_frmmain_layout::titleBarOnTheScreen() {
    // The available geometry leaves out areas such as a taskbar, and the frame geometry includes
    // the title bar. With plain geometry() a title bar above the screen's edge would go unnoticed.
    const QRect room = m_window->screen()->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    QVERIFY2(frame.top() >= room.top() && frame.left() >= room.left(),
             qPrintable(QString("frame at %1,%2 on a screen from %3,%4 of %5 x %6")
                            .arg(frame.left())
                            .arg(frame.top())
                            .arg(room.left())
                            .arg(room.top())
                            .arg(room.width())
                            .arg(room.height())));
    // The whole frame can only be asked to fit where there is room for it. At a scale of 1.5 a
    // 1024 × 600 screen offers about 683 × 400 logical pixels, less than the window's 709 × 513,
    // so there only the corner check above applies.
    if (frame.width() <= room.width() && frame.height() <= room.height())
        QVERIFY(room.contains(frame));
}

// The order matters: the fake library needs the platform's clock, and the window needs both. The
// openable ports are set before the window exists, because ComboPort is expected to hold exactly
// COM1 and COM3 once the window is shown.
void tst_frmmain_layout::init() {
    m_platform = std::make_unique<TestPlatform>();
    m_serial = std::make_unique<FakeSerialLibrary>(m_platform->clock);
    m_serial->setOpenablePorts({1, 3});
    m_window = std::make_unique<frmMain>(m_platform->platform, *m_serial);
    m_window->showWindow();
}

// The window goes first, while the library and platform it was given still exist.
void tst_frmmain_layout::cleanup() {
    m_window.reset();
    m_serial.reset();
    m_platform.reset();
}

// Each row is named after the control's object name, which controls() uses to look it up. Places
// are relative to the parent, so a control in a frame counts from the frame's corner. They are
// matched to the pixel, so slight unevenness between neighbours has to stay.
void tst_frmmain_layout::controls_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent"); // "" for the window
    QTest::addColumn<QRect>("twips");    // left, top, width, height
    QTest::addColumn<QString>("text");   // caption, text, or a list's shown text
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("centred");

    // These are class names as the meta-object reports them, compared as text. A control replaced
    // by a subclass with its own Q_OBJECT needs its row changed.
    const QString btn = "QPushButton", box = "QLineEdit", list = "QComboBox", frame = "QGroupBox";
    const QStringList none;
    // The defaults describe the commonest case: 14.25 points, not bold, enabled. Leaving centred
    // at false means that the alignment is not checked, not that it must be something else.
    auto row = [](const char* name, const QString& cls, const QString& parent, QRect twips,
                  const QString& text, const QStringList& entries, const QString& tip,
                  qreal points = 14.25, bool bold = false, bool enabled = true,
                  bool centred = false) {
        QTest::newRow(name) << cls << parent << twips << text << entries << tip << points << bold
                            << enabled << centred;
    };
    // Placed on the window.
    row("Label5", "QLabel", "", {225, 120, 10260, 615}, "MK64-D 调试软件", none, "", 27.75, true,
        true, true);
    row("Command16", btn, "", {5400, 1080, 1095, 735}, "进入设置", none, "", 10.5);
    row("Command23", btn, "", {9240, 5760, 825, 330}, "CLR", none, "");
    // Two notices stand in the monitor from the start, each ended by a line break. The comparison
    // covers the whole text, so the last break counts too.
    row("txtMonitor", "MonitorView", "", {240, 5880, 10230, 1605},
        "本软件不支持43000波特率\n自动查找功能只能接一个设备\n", none, "", 9);
    row("Frame1", frame, "", {240, 840, 3810, 1095}, "通迅口", none, "", 9);
    row("Frame15", frame, "", {4200, 1080, 975, 810}, "地址", none, "", 10.5);
    row("Frame3", frame, "", {270, 2160, 3135, 1755}, "实时温度(℃)", none, "", 10.5);
    row("Frame2", frame, "", {3600, 2160, 3135, 1755}, "偏移值设置", none, "(-12.8-12.7)", 10.5);
    row("Frame4", frame, "", {6840, 2115, 3675, 1755}, "传感器类型设置", none, "(-12.8-12.7)",
        10.5);
    row("Frame5", frame, "", {270, 3960, 3135, 855}, "站地址设置", none, "", 10.5);
    row("Frame7", frame, "", {3600, 3960, 3135, 855}, "波特率", none, "", 10.5);
    row("Frame6", frame, "", {6840, 3960, 3135, 855}, "模块温度", none, "", 10.5);
    row("Frame24", frame, "", {240, 4920, 3135, 855}, "停止位", none, "", 10.5);
    row("Frame23", frame, "", {3600, 4920, 3135, 885}, "校验", none, "", 10.5);
    row("Frame8", frame, "", {6840, 4920, 3135, 810}, "ID", none, "", 10.5);
    // Frame1: the PC port; the lists as the load leaves them (ports 1 and 3 found).
    row("ComboPort", list, "Frame1", {120, 240, 975, 300}, "COM1", {"COM1", "COM3"}, "", 9);
    row("Combt", list, "Frame1", {1200, 240, 1215, 330}, "300", speeds, "不支持43000", 10.5);
    row("StopBit", list, "Frame1", {2520, 240, 1215, 330}, "1", {"1", "2"}, "不支持1.5位", 10.5);
    row("Parity", list, "Frame1", {2520, 600, 1215, 330}, "None", {"None", "Odd", "Even"}, "",
        10.5);
    // The close button starts disabled because no port is open. The tab order test has to enable
    // it first, since Tab skips disabled controls.
    row("cmdClosePort", btn, "Frame1", {480, 600, 555, 345}, "关闭", none, "", 9, false, false);
    row("cmdOpenPort", btn, "Frame1", {1440, 585, 585, 345}, "打开", none, "", 9);
    // The left edge of 4080 lies beyond Frame1's width of 3810, so the frame clips the button away
    // entirely. This is the button that hiddenSearchButtonIsReachedByTabAndPressedWithSpace()
    // presses.
    row("Command1", btn, "Frame1", {4080, 225, 1455, 735}, "自动查找", none, "请先关闭串口");
    row("Slaveaddr", box, "Frame15", {105, 315, 735, 375}, "0", none, "需要配置的设备的站地址",
        14.25, false, true, true);
    row("CH1", box, "Frame3", {105, 315, 1695, 375}, "", none, "", 14.25, false, true, true);
    row("Command8", btn, "Frame3", {2025, 315, 855, 375}, "读取", none, "");
    // CH2 starts at 90 twips and CH1 at 105, which is 6 px against 7 px.
    row("CH2", box, "Frame3", {90, 765, 1695, 375}, "", none, "", 14.25, false, true, true);
    row("Command9", btn, "Frame3", {2010, 765, 855, 375}, "读取", none, "");
    row("Command12", btn, "Frame3", {675, 1260, 1665, 375}, "读取所有", none, "", 10.5);
    // A top of 0 puts the button level with the frame's title, above the other controls of the
    // frame.
    row("Command24", btn, "Frame2", {2340, 0, 780, 330}, "Reset", none, "", 9);
    row("Command3", btn, "Frame2", {120, 360, 855, 375}, "设置", none, "");
    row("just1", box, "Frame2", {1080, 360, 855, 375}, "0", none, "设置范围为(-12.8~12.7)", 14.25,
        false, true, true);
    row("Command2", btn, "Frame2", {2160, 360, 855, 375}, "读取", none, "");
    row("Command13", btn, "Frame2", {135, 810, 855, 375}, "设置", none, "");
    row("just2", box, "Frame2", {1095, 810, 855, 375}, "0", none, "设置范围为(-12.8~12.7)", 14.25,
        false, true, true);
    row("Command14", btn, "Frame2", {2175, 810, 855, 375}, "读取", none, "");
    row("Command19", btn, "Frame2", {135, 1260, 1350, 375}, "设置所有", none, "", 10.5);
    row("Command22", btn, "Frame2", {1620, 1260, 1395, 375}, "读取所有", none, "", 10.5);
    row("Command10", btn, "Frame4", {2745, 0, 780, 330}, "Reset", none, "", 9);
    row("Command26", btn, "Frame4", {135, 360, 735, 375}, "设置", none, "");
    // The text is a prompt in the edit field, not a chosen entry, so it is missing from the
    // entries.
    row("Array_type_CH1", list, "Frame4", {990, 360, 1215, 330}, "请选择", sensorTypes, "", 10.5);
    row("Command27", btn, "Frame4", {2295, 360, 1230, 375}, "读取CH1", none, "");
    row("Command41", btn, "Frame4", {135, 855, 735, 375}, "设置", none, "");
    row("Array_type_CH2", list, "Frame4", {975, 855, 1215, 330}, "请选择", sensorTypes, "", 10.5);
    row("Command40", btn, "Frame4", {2295, 855, 1230, 375}, "读取CH2", none, "");
    row("Command15", btn, "Frame4", {135, 1260, 1350, 375}, "设置所有", none, "", 10.5);
    row("Command11", btn, "Frame4", {1620, 1260, 1395, 375}, "读取所有", none, "", 10.5);
    row("Command21", btn, "Frame5", {120, 360, 855, 375}, "设置", none, "");
    row("fhGPRSaddr", box, "Frame5", {1080, 360, 855, 375}, "1", none, "", 14.25, false, true,
        true);
    row("Command20", btn, "Frame5", {2160, 360, 855, 375}, "读取", none, "");
    row("Command6", btn, "Frame7", {120, 360, 735, 375}, "设置", none, "");
    // Unlike Combt, which starts on its first speed, this list starts with nothing chosen. The
    // empty text makes controls() expect a current index of -1.
    row("bt", list, "Frame7", {960, 360, 1215, 330}, "", speeds, "不支持43000", 10.5);
    row("Command7", btn, "Frame7", {2280, 360, 735, 375}, "读取", none, "");
    row("NtcTemp", box, "Frame6", {240, 360, 1695, 375}, "1", none, "", 14.25, false, true, true);
    row("Command25", btn, "Frame6", {2160, 360, 855, 375}, "读取", none, "");
    row("Command64", btn, "Frame24", {120, 360, 735, 375}, "设置", none, "");
    row("usart_stop", list, "Frame24", {960, 360, 1215, 330}, "", {"1.0", "1.5", "2.0"},
        "PC端不支持1.5，可使用2.0停止位测试", 10.5);
    row("Command65", btn, "Frame24", {2280, 360, 735, 375}, "读取", none, "");
    row("Command60", btn, "Frame23", {120, 360, 735, 375}, "设置", none, "");
    row("usart_PS", list, "Frame23", {960, 360, 1215, 330}, "", {"NONE", "ODD", "EVEN"},
        "可设置为物理量或AD值显示", 10.5);
    row("Command55", btn, "Frame23", {2280, 360, 735, 375}, "读取", none, "");
    row("random_ID", box, "Frame8", {105, 315, 1695, 375}, "", none, "硬件随机编号", 14.25, false,
        true, true);
    row("Command36", btn, "Frame8", {2025, 315, 855, 375}, "读取", none, "");
}

// What applies to every widget is checked first, then the text by kind of widget, and last the
// entries and alignment collected on the way.
void tst_frmmain_layout::controls() {
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QFETCH(QString, toolTip);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(bool, enabled);
    QFETCH(bool, centred);

    const QString name = QTest::currentDataTag();
    // Asking for a plain QWidget finds the control whatever its kind, so a wrong kind is reported
    // by the class check instead of as a missing control.
    QWidget* w = control<QWidget>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->metaObject()->className(), cls);
    // Controls outside the frames are direct children of the window itself, with no central widget
    // between. The Z-order check in window() relies on this too.
    QCOMPARE(w->parentWidget()->objectName(), parent.isEmpty() ? QString("frmMain") : parent);
    // One pixel at 96 dpi is 15 twips (1440 to the inch). Label5's 225, 120, 10260, 615 thus
    // become 15, 8, 684, 41.
    auto px = [](int t) { return qRound(t / 15.0); };
    QCOMPARE(w->geometry(),
             QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    QCOMPARE(w->toolTip(), toolTip);
    QCOMPARE(w->isEnabled(), enabled);
    // This is the family asked for, which stays 宋体 even where that font is not installed. window()
    // checks which face is really used.
    QCOMPARE(w->font().family(), QString("宋体"));
    QCOMPARE(w->font().pointSizeF(), points);
    QCOMPARE(w->font().bold(), bold);

    // Both stay empty for kinds that have no alignment or entries. A row that wrongly asks for
    // either on a button, say, therefore fails at the end.
    Qt::Alignment alignment;
    QStringList shownEntries;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(b->text(), text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        QCOMPARE(l->text(), text);
        alignment = l->alignment();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(e->text(), text);
        alignment = e->alignment();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QCOMPARE(g->title(), text);
    } else if (auto* m = qobject_cast<MonitorView*>(w)) {
        QCOMPARE(m->toPlainText(), text);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The monitor accepts typing, so a Tab key could end up as text in it; the tab order test
        // checks that it doesn't.
        QVERIFY(!m->isReadOnly());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        QCOMPARE(c->currentText(), text);
        for (int i = 0; i < c->count(); ++i)
            shownEntries << c->itemText(i);
        // Only the sensor-type lists take typed text; they show a prompt, not an entry.
        const bool editable = name.startsWith("Array_type_");
        QCOMPARE(c->isEditable(), editable);
        // An index of -1 separates a shown prompt, or no choice at all, from a real entry.
        if (editable || text.isEmpty())
            QCOMPARE(c->currentIndex(), -1);
    }
    QCOMPARE(shownEntries, entries);
    // The mask removes the vertical part, which may differ between a label and a line edit.
    if (centred)
        QCOMPARE(alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void tst_frmmain_layout::window() {
    QCOMPARE(m_window->windowTitle(), QString("MK64-D 调试软件 ") + MakerSiteName + " V1.2");
    // The name equals its own upper-case form, so it must contain no lower-case letters.
    QCOMPARE(QString(MakerSiteName), QString(MakerSiteName).toUpper());
    QCOMPARE(m_window->size(), QSize(709, 513));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(m_window->minimumSize(), QSize(709, 513));
    QCOMPARE(m_window->maximumSize(), QSize(709, 513));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // With this flag Qt adds no title bar buttons by itself, so the close button must be asked for
    // and the other two stay away.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(m_window->font().family(), QString("宋体"));
    QCOMPARE(m_window->font().pointSizeF(), 14.25);
    const QPoint offCentre =
        m_window->frameGeometry().center() - m_window->screen()->availableGeometry().center();
    // One pixel of slack is allowed because the centre of a rectangle with an even side falls
    // between two pixels and is rounded.
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));

    // The title in pure blue.
    auto* title = control<QLabel>("Label5");
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The CLR button lies in front of the monitor's top edge, which it overlaps by 14 px.
    auto* clr = control<QPushButton>("Command23");
    auto* monitor = control<MonitorView>("txtMonitor");
    // CLR runs from 5760 / 15 = 384 for 22 px, down to 406, and the monitor starts at 5880 / 15 =
    // 392, which leaves 406 - 392 = 14.
    QCOMPARE(clr->geometry().intersected(monitor->geometry()).height(), 14);
    // Qt paints sibling widgets in the order of the parent's child list, later ones on top.
    // Creating or raising the monitor after the button would cover its lower part.
    QVERIFY(m_window->children().indexOf(clr) > m_window->children().indexOf(monitor));

    // Where 宋体 is not installed it resolves to a face that has Chinese glyphs.
    const QFontInfo resolved(title->font());
    QVERIFY2(
        QFontDatabase::writingSystems(resolved.family()).contains(QFontDatabase::SimplifiedChinese),
        qPrintable(resolved.family()));
}

void tst_frmmain_layout::tabOrderFollowsTheTabPositions() {
    // Every control takes part: enable the one that the closed port disables.
    control<QPushButton>("cmdClosePort")->setEnabled(true);
    m_window->activateWindow();
    // Until the window is active QApplication::focusWidget() may be null, and the key clicks below
    // would have no target.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(controlOf(QApplication::focusWidget(), m_window.get()), QString("txtMonitor"));

    QStringList visited{"txtMonitor"};
    // With 50 names in tabOrder, 49 Tab presses lead from the first to the last. Each press goes
    // to whatever has the focus at that moment, so one wrong step shifts all that follow. A new
    // control that takes focus by Tab needs its place in tabOrder.
    for (int i = 1; i < tabOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << controlOf(QApplication::focusWidget(), m_window.get());
    }
    QCOMPARE(visited, tabOrder);
    // The monitor passes Tab on instead of taking it as text.
    QCOMPARE(control<MonitorView>("txtMonitor")->toPlainText().count('\t'), 0);
    // and the chain closes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(controlOf(QApplication::focusWidget(), m_window.get()), QString("txtMonitor"));
}

void tst_frmmain_layout::hiddenSearchButtonIsReachedByTabAndPressedWithSpace() {
    auto* frame = control<QGroupBox>("Frame1");
    auto* search = control<QPushButton>("Command1");
    // Qt counts a widget as visible even when its parent clips all of it, so Tab can still reach
    // it. The empty visible region below is what shows that nothing of it appears on the screen.
    QVERIFY(search->isVisible());
    QVERIFY(search->isEnabled());
    // In pixels the button starts at 4080 / 15 = 272 and the frame is 3810 / 15 = 254 wide.
    QVERIFY(search->geometry().left() >= frame->width());
    QVERIFY(search->visibleRegion().isEmpty());

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Combt stands just before Command1 in tabOrder, so a single Tab must lead to the button.
    control<QComboBox>("Combt")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), search);

    // The spy has to be connected before the key is sent, as it records only later signals.
    QSignalSpy clicked(search, &QPushButton::clicked);
    QTest::keyClick(search, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(m_window->PendingKind(), -1);
    // The button was enabled above, so it is the press that turned it off.
    QVERIFY(!search->isEnabled());
}

// QTEST_MAIN supplies main() with a QApplication. The .moc file is included because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(tst_frmmain_layout)
#include "tst_frmmain_layout.moc"
