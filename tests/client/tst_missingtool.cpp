// A test whose tool is missing: skipped on a developer's machine, failed under CI=true with the
// Debian package named. The test runs itself as a child with and without CI=true.
#include "support/missingtool.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TstMissingTool : public QObject {
    Q_OBJECT
private slots:
    void needsAMissingTool();
    void skippedOrFailed_data();
    void skippedOrFailed();
};

// Only run as the child: it stands for any test whose tool is not there.
void TstMissingTool::needsAMissingTool() {
    if (qEnvironmentVariableIsEmpty("MK64D_MISSING_TOOL_CHILD"))
        return;
    MK64D_SKIP_WITHOUT_TOOL("frobnicate", "frobnicate-tools");
    QFAIL("not reached");
}

void TstMissingTool::skippedOrFailed_data() {
    QTest::addColumn<QString>("ci");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("on a developer's machine") << "" << 0 << "SKIP";
    QTest::newRow("CI=false") << "false" << 0 << "SKIP";
    QTest::newRow("CI=true") << "true" << 1 << "FAIL!";
}

void TstMissingTool::skippedOrFailed() {
    QFETCH(QString, ci);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MK64D_MISSING_TOOL_CHILD", "1");
    // Without a console (a Windows child on pipes) Qt Test would write to the debugger instead.
    environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    if (ci.isEmpty())
        environment.remove("CI");
    else
        environment.insert("CI", ci);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"needsAMissingTool"});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAll());
    QCOMPARE(child.exitCode(), exitCode);
    const QRegularExpression line("^" + QRegularExpression::escape(verdict) +
                                      "\\s+: TstMissingTool::needsAMissingTool\\(\\)",
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(output).hasMatch(), qPrintable(output));
    QVERIFY2(output.contains("frobnicate is not installed (Debian package frobnicate-tools)"),
             qPrintable(output));
}

QTEST_GUILESS_MAIN(TstMissingTool)
#include "tst_missingtool.moc"
