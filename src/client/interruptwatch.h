#pragma once

#include <QObject>

// Turns Ctrl+C (SIGINT, and SIGTERM) into a signal on the event loop, so that a command can
// end cleanly. One at a time; the default handling returns when it is destroyed.
class InterruptWatch : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatch(QObject* parent = nullptr);
    ~InterruptWatch() override;

signals:
    void interrupted();

private:
    struct Private;
    Private* d;
};
