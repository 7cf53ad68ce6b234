#pragma once

#include "platform/settingsstore.h"

// Settings in QSettings' per-user native store, one store per application name.
class QtSettingsStore final : public SettingsStore {
public:
    QString value(const QString& application, const QString& section, const QString& key,
                  const QString& defaultValue) const override;
    void setValue(const QString& application, const QString& section, const QString& key,
                  const QString& value) override;
};
