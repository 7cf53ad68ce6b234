/*
 * Checks that saved settings come back, that missing ones fall to the caller's default, and that
 * the application name follows the executable's file name. initTestCase() points XDG_CONFIG_HOME
 * at a temporary directory, and child processes inherit the environment, so parent and children
 * look in the same place. Most tests write and read through QtSettingsStore in this process. Those
 * that need a fresh process go through runSelf(), which starts an executable with this same
 * main(); given a known option, main() prints one answer on standard output in place of running
 * the tests.
 */
#include "platform/qtsettingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The settings store on QSettings, in a configuration home of its own for each run.
// Run as `tst_qtsettingsstore --print-name` or `--read SECTION KEY`, the executable prints
// what a fresh process of the same name sees, to prove that values outlive the process.
class tst_QtSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void missingKeyGivesDefault_data();
    void missingKeyGivesDefault();
    void saveReplaces_data();
    void saveReplaces();
    void keysAndApplicationsAreSeparate();
    void valuesSurviveTheProcess();
    void applicationNameIsFileNameWithoutExtension_data();
    void applicationNameIsFileNameWithoutExtension();

private:
    QString runSelf(const QString& program, const QStringList& arguments);
    QTemporaryDir m_configHome;
};

void tst_QtSettingsStore::initTestCase() {
    // Before the first QSettings use, which fixes the user path for the process.
    QVERIFY(m_configHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
}

void tst_QtSettingsStore::missingKeyGivesDefault_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");
    QTest::newRow("never saved, default 0") << "Config"
                                            << "ComPort"
                                            << "0";
    QTest::newRow("other default") << "Config"
                                   << "Baudrate"
                                   << "5";
    QTest::newRow("empty default") << "Other"
                                   << "ComPort"
                                   << "";
}

void tst_QtSettingsStore::missingKeyGivesDefault() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QtSettingsStore store;
    QCOMPARE(store.value("missing-app", section, key, defaultValue), defaultValue);
}

void tst_QtSettingsStore::saveReplaces_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("numbers") << "3"
                             << "12";
    // A saved empty string is a value of its own: the second read must give "" and not the
    // fallback "default".
    QTest::newRow("to empty") << "7"
                              << "";
    QTest::newRow("Chinese text") << "0"
                                  << "串口未打开";
}

void tst_QtSettingsStore::saveReplaces() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QtSettingsStore store;
    // The row's tag goes into the application name, as in replace-numbers, so no row reads what
    // another one saved.
    const QString app = QString("replace-%1").arg(QTest::currentDataTag());
    store.setValue(app, "Config", "ComPort", first);
    QCOMPARE(store.value(app, "Config", "ComPort", "default"), first);
    store.setValue(app, "Config", "ComPort", second);
    QCOMPARE(store.value(app, "Config", "ComPort", "default"), second);
}

void tst_QtSettingsStore::keysAndApplicationsAreSeparate() {
    QtSettingsStore store;
    store.setValue("app-a", "Config", "ComPort", "4");
    store.setValue("app-a", "Config", "Baudrate", "9");
    store.setValue("app-b", "Config", "ComPort", "1");
    QCOMPARE(store.value("app-a", "Config", "ComPort", "0"), QString("4"));
    QCOMPARE(store.value("app-a", "Config", "Baudrate", "0"), QString("9"));
    QCOMPARE(store.value("app-b", "Config", "ComPort", "0"), QString("1"));
    // app-a has 9 under this same section and key; app-b must still get the default, and so must
    // the section Other below.
    QCOMPARE(store.value("app-b", "Config", "Baudrate", "0"), QString("0"));
    QCOMPARE(store.value("app-a", "Other", "ComPort", "0"), QString("0"));
}

void tst_QtSettingsStore::valuesSurviveTheProcess() {
    // A child looks values up under its own applicationSettingsName(), so the parent must save
    // under that name; the two agree because both run the same file.
    const QString app = applicationSettingsName();
    {
        // The block ends the store's life before a child starts, so the child reads what a
        // finished store left behind.
        QtSettingsStore store;
        store.setValue(app, "Config", "ComPort", "6");
        store.setValue(app, "Config", "Baudrate", "11");
    }
    const QString self = QCoreApplication::applicationFilePath();
    QCOMPARE(runSelf(self, {"--read", "Config", "ComPort"}), QString("6"));
    QCOMPARE(runSelf(self, {"--read", "Config", "Baudrate"}), QString("11"));
    QCOMPARE(runSelf(self, {"--read", "Config", "Missing"}), QString("0"));
}

void tst_QtSettingsStore::applicationNameIsFileNameWithoutExtension_data() {
    QTest::addColumn<QString>("fileName"); // empty: this executable itself
    QTest::addColumn<QString>("name");
    QTest::newRow("this test") << ""
                               << "tst_qtsettingsstore";
    QTest::newRow("with extension") << "mk64d-console.exe"
                                    << "mk64d-console";
    QTest::newRow("dots in the name") << "console.v1.exe"
                                      << "console.v1";
    QTest::newRow("no extension") << "mk64d-console"
                                  << "mk64d-console";
}

void tst_QtSettingsStore::applicationNameIsFileNameWithoutExtension() {
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    // An empty file name keeps the running executable; otherwise a copy under the wanted name is
    // run. Only the last extension goes: console.v1.exe gives console.v1. The temporary directory
    // must outlive runSelf(), since the copy is removed with it.
    QString program = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    if (!fileName.isEmpty()) {
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(fileName);
        QVERIFY(QFile::copy(program, copy));
        program = copy;
    }
    QCOMPARE(runSelf(program, {"--print-name"}), name);
}

QString tst_QtSettingsStore::runSelf(const QString& program, const QStringList& arguments) {
    QProcess child;
    child.start(program, arguments);
    // waitForFinished() is false both when the child could not start and when 30 seconds have
    // passed. The failure text becomes the result, so the caller's QCOMPARE fails and shows the
    // child's standard error.
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QString("(child failed: %1)")
            .arg(QString::fromLocal8Bit(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program, so --print-name makes two arguments, and --read with its section and
    // key makes four. Any other command line falls through to QTest::qExec(), which reads Qt
    // Test's own options.
    if (args.size() == 2 && args[1] == "--print-name") {
        std::fputs(applicationSettingsName().toUtf8().constData(), stdout);
        return 0;
    }
    if (args.size() == 4 && args[1] == "--read") {
        const QString value =
            QtSettingsStore().value(applicationSettingsName(), args[2], args[3], "0");
        std::fputs(value.toUtf8().constData(), stdout);
        return 0;
    }
    tst_QtSettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsettingsstore.moc"
