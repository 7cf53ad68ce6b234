/*
 * Sends a frame into a pseudo-terminal byte by byte: send() writes the first byte at once, and a
 * repeating timer drives writeNext() for the rest until it stops the timer.
 */
#include "support/linepacewriter.h"

#include "support/pseudoterminal.h"

#include <QDeadlineTimer>

LinePaceWriter::LinePaceWriter(PseudoTerminal& pty, QObject* parent) : QObject(parent), m_pty(pty) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &LinePaceWriter::writeNext);
}

void LinePaceWriter::send(const QByteArray& frame) {
    m_frame = frame;
    m_next = 0;
    m_lastByteAtNs = -1;
    writeNext();
    // A one-byte frame is already finished here, and an empty one never emits frameWritten().
    if (busy())
        m_timer.start();
}

void LinePaceWriter::writeNext() {
    if (!busy()) {
        m_timer.stop();
        return;
    }
    if (!m_pty.write(m_frame.mid(m_next, 1)))
        m_failed = true;
    ++m_next;
    if (!busy()) {
        m_timer.stop();
        m_lastByteAtNs = nowNs();
        emit frameWritten();
    }
}

qint64 LinePaceWriter::nowNs() {
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}
