#pragma once

#include "master/openoutcome.h"
#include "master/transport.h"

#include <QSerialPort>

// A serial device on QSerialPort: 8 data bits, no flow control, DTR and RTS raised where the
// device has them (a pseudo-terminal has none).
class SerialTransport final : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(QString device, LineSettings line = {}, QObject* parent = nullptr);
    ~SerialTransport() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    bool send(const MasterRequest& request) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    std::optional<std::size_t> replyLength(const MasterRequest& request,
                                           const ByteFrame& head) const override;
    std::variant<Pdu, QString> unwrap(const MasterRequest& request,
                                      const ByteFrame& reply) const override;
    int frameSilenceMs() const override;
    int interFrameGapUs() const override;
    QString name() const override { return m_device; }

private:
    std::optional<QString> openNow();
    std::optional<QString> apply();
    void onError(QSerialPort::SerialPortError error);

    QString m_device;
    LineSettings m_line;
    QSerialPort m_port;
    bool m_gone = false;
    OpenOutcome m_outcome{this};
};
