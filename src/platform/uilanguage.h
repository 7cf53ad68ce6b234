#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTranslator;

// The windows' texts are Chinese at the source; English is shipped as a translation.
enum class UiLanguage { Chinese, English };

// The language for the user's UI languages in order of preference, as QLocale reads them from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG: the first English or Chinese one; Chinese when none of
// them is either (the C locale included).
UiLanguage uiLanguageFor(const QStringList& uiLanguages);
// The same for the user's own UI languages.
UiLanguage userUiLanguage();

// The translations of one program's windows, installed into the application for as long as the
// object lives: Qt's own texts (qtbase) in Chinese from Qt's translations folder, or the
// program's English texts (":/i18n/<program>_en.qm", built from translations/<program>_en.ts).
class UiTranslations {
public:
    UiTranslations(UiLanguage language, const QString& program);
    ~UiTranslations();
    UiTranslations(const UiTranslations&) = delete;
    UiTranslations& operator=(const UiTranslations&) = delete;

    UiLanguage language() const { return m_language; }
    // What could not be loaded (the file names); empty when everything was.
    const QStringList& missing() const { return m_missing; }

private:
    void load(const QString& name, const QString& folder);

    UiLanguage m_language;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    QStringList m_missing;
};
