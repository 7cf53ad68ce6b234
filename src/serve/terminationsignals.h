#pragma once

#include <QObject>

#include <memory>

// SIGTERM and SIGINT turned into a signal of the event loop, so that the service ends its
// work cleanly instead of dying mid-request. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};
