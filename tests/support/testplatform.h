/*
 * Stands in for the platform services with objects that keep everything in memory, so a test can
 * read what the code under test asked for. The recorders append each call to a public list, and
 * the message boxes and event pump also offer a hook that runs inside the call. TestPlatform ties
 * them to one virtual clock.
 */
#pragma once

#include "platform/eventpump.h"
#include "platform/messageboxes.h"
#include "platform/platform.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "support/virtualclock.h"

#include <QMap>
#include <QStringList>
#include <functional>

// Records every message box and answers OK at once.
class MessageBoxRecorder final : public MessageBoxes {
public:
    struct Shown {
        QString text;
        Icon icon;
        QString title;
        std::int64_t atMs;
    };
    explicit MessageBoxRecorder(const VirtualClock* clock = nullptr) : m_clock(clock) {}
    void show(const QString& text, Icon icon, const QString& title = QString()) override {
        // Without a clock the time is recorded as 0. The entry is stored before the hook runs, so
        // the hook already finds it in the list.
        shown.push_back({text, icon, title, m_clock ? m_clock->now() : 0});
        if (onShow)
            onShow(shown.back());
    }
    QList<Shown> shown;
    std::function<void(const Shown&)> onShow;

private:
    const VirtualClock* m_clock;
};

// Settings kept in memory; a test can pre-fill or inspect `values` ("app/section/key").
class MemorySettingsStore final : public SettingsStore {
public:
    QString value(const QString& application, const QString& section, const QString& key,
                  const QString& defaultValue) const override {
        // A key never set yields the caller's default, which is not stored.
        return values.value(path(application, section, key), defaultValue);
    }
    void setValue(const QString& application, const QString& section, const QString& key,
                  const QString& value) override {
        values.insert(path(application, section, key), value);
    }
    static QString path(const QString& application, const QString& section, const QString& key) {
        // Both value() and setValue() build their key here, for example "app/section/key", so a
        // test that pre-fills the map must use the same form.
        return application + '/' + section + '/' + key;
    }
    QMap<QString, QString> values;
};

// Counts calls; a test may hang work on them to stand for events queued meanwhile.
class VirtualEventPump final : public EventPump {
public:
    void processPending() override {
        ++calls;
        if (onProcess)
            onProcess();
    }
    int calls = 0;
    std::function<void()> onProcess;
};

class ShellRecorder final : public Shell {
public:
    struct Opened {
        QString target;
        QString directory;
        int showCommand;
    };
    void open(const QString& target, const QString& directory, int showCommand) override {
        opened.push_back({target, directory, showCommand});
    }
    QList<Opened> opened;
};

// The whole virtual platform in one object, for a test's fixture.
struct TestPlatform {
    // Declared first because the members below use it: they are built after it and destroyed
    // before it.
    VirtualClock clock;
    MessageBoxRecorder messages{&clock};
    MemorySettingsStore settings;
    VirtualEventPump events;
    ShellRecorder shell;
    // The clock is passed twice, as it is both the time source and the timer factory.
    Platform platform{clock, clock, messages, settings, events, shell};
};
