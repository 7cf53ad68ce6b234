#include "platform/qtmessageboxes.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The modal box still shows and waits for OK; with MK64D_MESSAGE_BOX_LOG set it also leaves its
// title and text in that file for an unattended run to read.
class tst_QtMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void logsTitleAndTextWhenAsked_data();
    void logsTitleAndTextWhenAsked();

private:
    // Shows the box and presses OK once it is the active modal window; false if none came.
    bool showAndAccept(QtMessageBoxes& boxes, const QString& text, const QString& title);
};

bool tst_QtMessageBoxes::showAndAccept(QtMessageBoxes& boxes, const QString& text,
                                       const QString& title) {
    bool shown = false;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shown = true;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    press.start();
    boxes.show(text, MessageBoxes::Icon::Information, title);
    return shown;
}

void tst_QtMessageBoxes::logsTitleAndTextWhenAsked_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("own title") << "警告"
                               << "未发现串口!"
                               << "警告\t未发现串口!\n";
    QTest::newRow("application's title") << ""
                                         << "串口未打开!"
                                         << "Console\t串口未打开!\n";
    QTest::newRow("lines joined") << "t"
                                  << "one\ntwo"
                                  << "t\tone two\n";
}

void tst_QtMessageBoxes::logsTitleAndTextWhenAsked() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, line);
#ifdef Q_OS_WIN
    line.replace(u'\n', QStringLiteral("\r\n")); // a text file in Windows' line ends
#endif
    QTemporaryDir dir;
    const QString log = dir.filePath("boxes.log");
    qputenv("MK64D_MESSAGE_BOX_LOG", QFile::encodeName(log));
    QtMessageBoxes boxes(QStringLiteral("Console"));
    QVERIFY(showAndAccept(boxes, text, title));
    QVERIFY(showAndAccept(boxes, text, title));
    qunsetenv("MK64D_MESSAGE_BOX_LOG");
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), line + line);
}

QTEST_MAIN(tst_QtMessageBoxes)
#include "tst_qtmessageboxes.moc"
