#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class PseudoTerminal;

// Plays a device answering at line pace: writes a frame to the master side one byte per
// millisecond (about one byte time at 9600 bit/s) from a timer on the event loop.
class LinePaceWriter : public QObject {
    Q_OBJECT
public:
    explicit LinePaceWriter(PseudoTerminal& pty, QObject* parent = nullptr);

    void send(const QByteArray& frame);
    bool busy() const { return m_next < m_frame.size(); }
    // Monotonic time in ns at which the last byte of the frame was written (see nowNs).
    qint64 lastByteAtNs() const { return m_lastByteAtNs; }
    static qint64 nowNs();
    bool failed() const { return m_failed; }

signals:
    void frameWritten();

private:
    void writeNext();

    PseudoTerminal& m_pty;
    QTimer m_timer;
    QByteArray m_frame;
    qsizetype m_next = 0;
    qint64 m_lastByteAtNs = -1;
    bool m_failed = false;
};
