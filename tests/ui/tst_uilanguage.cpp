// The language of the windows: chosen from the user's UI languages, and the translations it
// loads for the console, the trend window and Qt's own texts.
#include "platform/uilanguage.h"
#include "support/fakeseriallibrary.h"
#include "support/missingtool.h"
#include "support/testplatform.h"
#include "support/widgets.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"
#include "ui/frmmain.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTest>

#include <memory>

// Lets the enum travel in a QVariant, which addColumn and QFETCH need; it must stand before their
// first use with this type.
Q_DECLARE_METATYPE(UiLanguage)

class tst_uilanguage : public QObject {
    Q_OBJECT
private slots:
    void chosenFromUiLanguages_data();
    void chosenFromUiLanguages();
    void windowsSpeakIt_data();
    void windowsSpeakIt();
};

void tst_uilanguage::chosenFromUiLanguages_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<UiLanguage>("language");
    // Expands a locale name into Qt's ordered list of UI languages, the same input windowsSpeakIt
    // passes on.
    const auto of = [](const char* locale) { return QLocale(locale).uiLanguages(); };
    QTest::newRow("en_US") << of("en_US") << UiLanguage::English;
    QTest::newRow("en_GB") << of("en_GB") << UiLanguage::English;
    QTest::newRow("zh_CN") << of("zh_CN") << UiLanguage::Chinese;
    QTest::newRow("zh_TW") << of("zh_TW") << UiLanguage::Chinese;
    QTest::newRow("C") << of("C") << UiLanguage::Chinese;
    // With neither English nor Chinese in the list the result is Chinese, and the same holds for
    // the empty list below.
    QTest::newRow("de_DE: none we have") << of("de_DE") << UiLanguage::Chinese;
    QTest::newRow("nothing") << QStringList() << UiLanguage::Chinese;
    // LANGUAGE=de:en:zh — the first one we have.
    QTest::newRow("de, then en") << QStringList{"de", "en", "zh"} << UiLanguage::English;
    // English comes second here, so this row fails if the tag with a script part is not taken as
    // Chinese; the fallback alone could not hide that.
    QTest::newRow("zh-Hans-CN, then en")
        << QStringList{"zh-Hans-CN", "en-US"} << UiLanguage::Chinese;
}

void tst_uilanguage::chosenFromUiLanguages() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(UiLanguage, language);
    QCOMPARE(uiLanguageFor(uiLanguages), language);
}

void tst_uilanguage::windowsSpeakIt_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("openButton");
    QTest::addColumn<QString>("message"); // shown by open with no port
    QTest::addColumn<QString>("pauseButton");
    QTest::addColumn<QString>("ok"); // Qt's own OK button
    QTest::newRow("en_US") << "en_US"
                           << "Open"
                           << "There is no serial port to open!"
                           << "pause"
                           << "OK";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "打开"
                           << "没有可打开的串口!"
                           << "暂停"
                           << "确定";
    // Expects the same texts as zh_CN, because the C locale ends up as Chinese.
    QTest::newRow("C") << "C"
                       << "打开"
                       << "没有可打开的串口!"
                       << "暂停"
                       << "确定";
}

void tst_uilanguage::windowsSpeakIt() {
    QFETCH(QString, locale);
    QFETCH(QString, openButton);
    QFETCH(QString, message);
    QFETCH(QString, pauseButton);
    QFETCH(QString, ok);
    const UiLanguage language = uiLanguageFor(QLocale(locale).uiLanguages());
    // Both translation objects are created before the windows and live to the end of the function,
    // so they outlast the windows whose texts are compared.
    const UiTranslations console(language, "mk64d-console");
    const UiTranslations trend(language, "mk64d-trend");
    // The expected 确定 comes from Qt's own Chinese catalogue, which an installation may lack.
    // English is left out of the check because its expected text is the source text itself.
    if (language == UiLanguage::Chinese &&
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
        MK64D_SKIP_WITHOUT_TOOL("Qt's Chinese translations", "qt6-translations-l10n");
    // On failure the message lists the names that missing() returned for both.
    QVERIFY2(console.missing().isEmpty() && trend.missing().isEmpty(),
             qPrintable(console.missing().join(' ') + trend.missing().join(' ')));

    TestPlatform platform;
    FakeSerialLibrary serial(platform.clock);
    // With no port to open, the click on cmdOpenPort below has to answer with a message.
    serial.setOpenablePorts({});
    frmMain window(platform.platform, serial);
    window.showWindow();
    QCOMPARE(control<QPushButton>(&window, "cmdOpenPort")->text(), openButton);
    // Showing the window without a port can already record a warning, so the list is emptied to
    // make entry 0 the one from the click.
    platform.messages.shown.clear();
    click(&window, "cmdOpenPort");
    // value(0) gives a default entry when nothing was recorded, so a lacking message fails the
    // comparison instead of reading past the end.
    QCOMPARE(platform.messages.shown.value(0).text, message);

    TrendModel model({"temp-ch1"});
    TrendWindow trendWindow(model, platform.clock);
    QCOMPARE(control<QPushButton>(&trendWindow, "pause")->text(), pauseButton);

    // Looks the text up directly in Qt's context, without building a dialog; where no translation
    // is found, translate returns the source text "OK".
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), ok);
}

QTEST_MAIN(tst_uilanguage)
#include "tst_uilanguage.moc"
