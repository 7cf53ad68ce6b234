/*
 * Keeps settings as text in per-user QSettings stores, with the given application name as both
 * organization and application. Each call opens the store afresh, so no state is held between
 * calls.
 */
#include "platform/qtsettingsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {
QString keyPath(const QString& section, const QString& key) {
    return section + '/' + key;
}
} // namespace

QString QtSettingsStore::value(const QString& application, const QString& section,
                               const QString& key, const QString& defaultValue) const {
    const QSettings store(QSettings::UserScope, application, application);
    return store.value(keyPath(section, key), defaultValue).toString();
}

void QtSettingsStore::setValue(const QString& application, const QString& section,
                               const QString& key, const QString& value) {
    QSettings store(QSettings::UserScope, application, application);
    store.setValue(keyPath(section, key), value);
    // Writes the value out now instead of leaving it to a later event loop pass.
    store.sync();
}

QString applicationSettingsName() {
    // Only the last suffix is cut: "a.b.exe" gives "a.b".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}
