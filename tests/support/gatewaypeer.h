#pragma once

#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <deque>

class QTcpSocket;
class QTimer;

// A Modbus TCP gateway in front of a serial line, as the field's gateways behave: one request
// at a time on its line (others wait in turn), a read of a unit on the line answered after
// `answerMs` with zeros, and a unit that is not there answered with exception 11 (gateway
// target device failed to respond) after the gateway's own time-out. Like many gateways it may
// close a connection that has been idle for a while.
class GatewayPeer : public QObject {
    Q_OBJECT
public:
    GatewayPeer(QSet<int> units, int answerMs, int timeoutMs, QObject* parent = nullptr);
    quint16 listen(); // on 127.0.0.1, a port the system chose; 0 on failure
    // Closes a connection no request came on for `ms` (0, the default: never).
    void closeIdleAfter(int ms) { m_idleMs = ms; }
    // Connections it closed for being idle.
    int idleCloses() const { return m_idleCloses; }

private:
    struct Pending {
        QTcpSocket* socket;
        QByteArray adu;
    };
    void onReadable(QTcpSocket* socket);
    void nextOnLine();
    void answer();

    QTcpServer m_server;
    QSet<int> m_units;
    int m_answerMs;
    int m_timeoutMs;
    std::deque<Pending> m_queue;
    QTimer* m_line;
    bool m_busy = false;
    int m_idleMs = 0;
    int m_idleCloses = 0;
};
