#pragma once

#include "master/openoutcome.h"
#include "master/rtulinetransport.h"

#include <QSerialPort>

// A serial device on QSerialPort: 8 data bits, no flow control, DTR and RTS raised where the
// device has them (a pseudo-terminal has none).
class SerialTransport final : public RtuLineTransport {
    Q_OBJECT
public:
    explicit SerialTransport(QString device, LineSettings line = {}, QObject* parent = nullptr);
    ~SerialTransport() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    ByteFrame takeBytes() override;
    void discardInput() override;
    QString name() const override { return m_device; }

private:
    bool writeFrame(const ByteFrame& bytes) override;
    std::optional<QString> openNow();
    std::optional<QString> apply();
    void onError(QSerialPort::SerialPortError error);

    QString m_device;
    LineSettings m_line;
    QSerialPort m_port;
    bool m_gone = false;
    OpenOutcome m_outcome{this};
};
