#include "master/tcptransport.h"

#include "modbus/mbapcodec.h"

#include <algorithm>

namespace {
constexpr int kMinStreamSilenceMs = 10;
}

TcpTransport::TcpTransport(QString host, quint16 port, LineSettings line, QObject* parent)
    : SocketTransport("tcp", "the device server", std::move(host), port, line, parent) {
    connect(&socket(), &QTcpSocket::readyRead, this, &Transport::bytesArrived);
}

bool TcpTransport::write(const ByteFrame& bytes) {
    return canWrite() && send(bytes);
}

ByteFrame TcpTransport::takeBytes() {
    const QByteArray data = socket().readAll();
    return ByteFrame(data.begin(), data.end());
}

void TcpTransport::discardInput() {
    socket().readAll();
}

int TcpTransport::frameSilenceMs() const {
    return std::max(kMinStreamSilenceMs, Transport::frameSilenceMs());
}

QString TcpTransport::badReplyHint(const ByteFrame& reply) const {
    if (!looksLikeMbap(reply))
        return {};
    return QString("; the peer seems to speak Modbus TCP (MBAP): use --port modbus-tcp://%1:%2")
        .arg(host())
        .arg(tcpPort());
}
