#include "platform/uilanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

UiLanguage uiLanguageFor(const QStringList& uiLanguages) {
    for (const QString& language : uiLanguages) {
        const QString code =
            language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (code == QLatin1String("en"))
            return UiLanguage::English;
        if (code == QLatin1String("zh") || code == QLatin1String("c"))
            return UiLanguage::Chinese;
    }
    return UiLanguage::Chinese;
}

UiLanguage userUiLanguage() {
    return uiLanguageFor(QLocale::system().uiLanguages());
}

UiTranslations::UiTranslations(UiLanguage language, const QString& program) : m_language(language) {
    if (language == UiLanguage::Chinese)
        load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    else
        load(program + QStringLiteral("_en"), QStringLiteral(":/i18n"));
}

UiTranslations::~UiTranslations() {
    for (const auto& translator : m_translators)
        QCoreApplication::removeTranslator(translator.get());
}

void UiTranslations::load(const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator.get())) {
        m_missing << name;
        return;
    }
    m_translators.push_back(std::move(translator));
}
