#include "master/tcptransport.h"

#include "master/roadhints.h"
#include "master/rtuline.h"
#include "modbus/mbapcodec.h"

#include <algorithm>

namespace {
constexpr int kMinStreamSilenceMs = 10;
}

TcpTransport::TcpTransport(QString host, quint16 port, LineSettings line, QObject* parent)
    : SocketTransport("tcp", "the device server", std::move(host), port, line, parent) {
    connect(&stream(), &TcpStream::readyRead, this, &TcpTransport::tellArrival);
}

bool TcpTransport::send(const MasterRequest& request) {
    return canWrite() && sendBytes(RtuLine::frame(request));
}

ByteFrame TcpTransport::takeBytes() {
    const QByteArray data = stream().readAll();
    return ByteFrame(data.begin(), data.end());
}

void TcpTransport::discardInput() {
    stream().readAll();
}

std::optional<std::size_t> TcpTransport::replyLength(const MasterRequest& request,
                                                     const ByteFrame& head) const {
    return RtuLine::replyLength(request, head);
}

std::variant<Pdu, QString> TcpTransport::unwrap(const MasterRequest& request,
                                                const ByteFrame& reply) const {
    return RtuLine::unwrap(request, reply);
}

int TcpTransport::frameSilenceMs() const {
    return std::max(kMinStreamSilenceMs, RtuLine::silenceMs(interFrameGapUs()));
}

int TcpTransport::interFrameGapUs() const {
    return RtuLine::gapUs(line());
}

QString TcpTransport::silenceHint() const {
    return silentModbusTcpHint(host(), tcpPort());
}

QString TcpTransport::badReplyHint(const ByteFrame& reply) const {
    if (!looksLikeMbap(reply))
        return {};
    return QString("; the peer seems to speak Modbus TCP (MBAP): use --port modbus-tcp://%1:%2")
        .arg(host())
        .arg(tcpPort());
}
