#pragma once

#include <QObject>

// Turns SIGHUP into a signal on the event loop (a log rotation's request to reopen files).
// One at a time; the default handling returns when it is destroyed. Nothing on Windows.
class HangupWatch : public QObject {
    Q_OBJECT
public:
    explicit HangupWatch(QObject* parent = nullptr);
    ~HangupWatch() override;

signals:
    void hungUp();

private:
    struct Private;
    Private* d;
};
