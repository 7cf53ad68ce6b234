#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstddef>
#include <memory>

class Timer;
class TimerFactory;

// A search's sign of life on standard error. On a terminal one line, rewritten at each probe
// and cleared at the end; elsewhere (a log file, a pipe, a service's journal) a line once a
// second with the share of the probes started and the latest one.
class SearchProgress : public QObject {
    Q_OBJECT
public:
    SearchProgress(QTextStream& err, bool terminal, std::size_t probes, TimerFactory& timers);
    ~SearchProgress() override;

    void probing(const QString& port, int baud, int address);
    void finish();

private:
    void report();

    QTextStream& m_err;
    bool m_terminal;
    std::size_t m_probes;
    std::size_t m_started = 0;
    QString m_latest;
    std::unique_ptr<Timer> m_timer;
};

// What a search that found nothing says, line by line: the ports it probed ("COM1
// (/dev/ttyS0)"; those in `unopened` were not, their failure is told already), and how to give
// others when it searched the ports COMn stand for; with the ports given and only the broadcast
// address probed, how to find a module that ignores broadcasts. `devices`: each port's device
// path, or the port itself.
QStringList nothingFoundLines(const QStringList& ports, const QStringList& devices,
                              const QStringList& unopened, bool portsGiven, bool broadcastOnly);
