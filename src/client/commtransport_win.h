#pragma once

#include "master/openoutcome.h"
#include "master/rtulinetransport.h"
#include "platform/wincommport_win.h"

#include <QTimer>

// A COM port on Windows, through WinCommPort: 8 data bits, no flow control, DTR and RTS raised
// where the port has them. The driver is looked at every PollMs while the port is open, since
// its reads never wait; what came in is handed on with bytesArrived().
class CommTransport final : public RtuLineTransport {
    Q_OBJECT
public:
    static constexpr int PollMs = 2;

    explicit CommTransport(QString device, LineSettings line = {}, QObject* parent = nullptr);
    ~CommTransport() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return m_comm.isOpen(); }
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    ByteFrame takeBytes() override;
    void discardInput() override;
    QString name() const override { return m_device; }

private:
    bool writeFrame(const ByteFrame& bytes) override;
    std::optional<QString> openNow();
    std::optional<QString> apply();
    void poll();
    void lose();

    QString m_device;
    LineSettings m_line;
    WinCommPort m_comm;
    QTimer m_poll;
    ByteFrame m_input;
    OpenOutcome m_outcome{this};
};
