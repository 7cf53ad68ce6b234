// What a screen reader calls each control of the main window.
#include "support/fakeseriallibrary.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>

class tst_frmmain_accessible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void names_data();
    void names();
    void everyFocusableControlHasItsOwnName();

private:
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<FakeSerialLibrary> m_serial;
    std::unique_ptr<frmMain> m_window;
};

void tst_frmmain_accessible::initTestCase() {
    m_platform = std::make_unique<TestPlatform>();
    m_serial = std::make_unique<FakeSerialLibrary>(m_platform->clock);
    m_window = std::make_unique<frmMain>(m_platform->platform, *m_serial);
    m_window->showWindow();
}

void tst_frmmain_accessible::cleanupTestCase() {
    m_window.reset();
    m_serial.reset();
    m_platform.reset();
}

void tst_frmmain_accessible::names_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    // The two temperature boxes share their frame's caption; their names tell them apart.
    QTest::newRow("CH1") << "CH1"
                         << "通道1温度";
    QTest::newRow("CH2") << "CH2"
                         << "通道2温度";
    QTest::newRow("Command8") << "Command8"
                              << "读取通道1温度";
    QTest::newRow("Command9") << "Command9"
                              << "读取通道2温度";
    QTest::newRow("just1") << "just1"
                           << "通道1偏移值";
    QTest::newRow("just2") << "just2"
                           << "通道2偏移值";
    QTest::newRow("Array_type_CH1") << "Array_type_CH1"
                                    << "通道1传感器类型";
    QTest::newRow("Array_type_CH2") << "Array_type_CH2"
                                    << "通道2传感器类型";
    QTest::newRow("Slaveaddr") << "Slaveaddr"
                               << "目标站地址";
    QTest::newRow("fhGPRSaddr") << "fhGPRSaddr"
                                << "模块站地址";
    QTest::newRow("Combt") << "Combt"
                           << "串口波特率";
    QTest::newRow("bt") << "bt"
                        << "模块波特率";
    QTest::newRow("NtcTemp") << "NtcTemp"
                             << "模块温度";
    QTest::newRow("random_ID") << "random_ID"
                               << "硬件随机编号";
    QTest::newRow("Command1") << "Command1"
                              << "自动查找";
    QTest::newRow("txtMonitor") << "txtMonitor"
                                << "通讯监视";
}

void tst_frmmain_accessible::names() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto* widget = m_window->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
    // What assistive technology is handed (a list's interface names its current entry).
    if (widget->inherits("QComboBox"))
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void tst_frmmain_accessible::everyFocusableControlHasItsOwnName() {
    QStringList seen;
    int controls = 0;
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        // Named controls of the layout; the inner parts of lists and scroll areas go by them.
        if (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
            widget->objectName().startsWith("qt_"))
            continue;
        ++controls;
        const QString name = widget->accessibleName();
        QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
        QVERIFY2(!seen.contains(name), qPrintable(widget->objectName() + " " + name));
        seen << name;
    }
    QCOMPARE(controls, 50);
}

QTEST_MAIN(tst_frmmain_accessible)
#include "tst_frmmain_accessible.moc"
