#pragma once

#include <QString>

// Per-user text values that last across runs, under application name, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultValue when nothing is stored.
    virtual QString value(const QString& application, const QString& section, const QString& key,
                          const QString& defaultValue) const = 0;
    // Saving replaces the value.
    virtual void setValue(const QString& application, const QString& section, const QString& key,
                          const QString& value) = 0;
};

// The settings' application name: the running executable's file name without its extension.
QString applicationSettingsName();
