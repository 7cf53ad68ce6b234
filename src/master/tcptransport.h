#pragma once

#include "master/transport.h"

#include <QTcpSocket>

#include <functional>

// RTU over TCP: a serial device server that passes the RTU frames, CRC included, between a
// TCP stream and its serial line. The line settings are the server's own; here they only time
// the frames (the server's line needs the same silence between them).
class TcpTransport final : public Transport {
    Q_OBJECT
public:
    TcpTransport(QString host, quint16 port, LineSettings line = {}, QObject* parent = nullptr);
    ~TcpTransport() override;

    // Connects without waiting; a connection that hangs is the caller's to give up.
    void open() override;
    void close() override;
    bool isOpen() const override;
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    bool write(const ByteFrame& bytes) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    // Segments of a stream may come apart by more than 3.5 characters of a fast line.
    int frameSilenceMs() const override;
    QString name() const override;
    // A Modbus TCP peer answers in MBAP: say so and name the road that speaks it.
    QString badReplyHint(const ByteFrame& reply) const override;

private:
    void onError();
    void tell(std::function<void()> outcome);

    QString m_host;
    quint16 m_tcpPort;
    LineSettings m_line;
    QTcpSocket m_socket;
    unsigned m_openCount = 0; // tells a queued outcome from one of an open given up since
    bool m_opening = false;
    bool m_closing = false;
    bool m_gone = false;
};
