#include "client/porttransport.h"

#include "master/modbustcptransport.h"
#include "master/serialtransport.h"
#include "master/tcptransport.h"
#include "serial/backend/portmap.h"
#ifdef Q_OS_WIN
#include "client/commtransport_win.h"
#endif

#include <QRegularExpression>
#include <QUrl>

QString serialDeviceOf(const QString& port) {
    static const QRegularExpression com("^COM([0-9]{1,3})$",
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(port);
    if (!match.hasMatch())
        return port;
#ifdef Q_OS_WIN
    return port.toUpper();
#else
    return PortMap::fromSystem().devicePath(match.captured(1).toInt());
#endif
}

Result<std::unique_ptr<Transport>> makeTransport(const QString& port, const LineSettings& line) {
    if (port.isEmpty())
        return usageFailure("--port is needed (a device path, COMn, tcp://HOST:PORT or "
                            "modbus-tcp://HOST[:PORT]; see 'mk64d ports')");
    if (port.startsWith("modbus-tcp://", Qt::CaseInsensitive)) {
        const QUrl url(port);
        if (!url.isValid() || url.host().isEmpty() || url.port() == 0 ||
            (!url.path().isEmpty() && url.path() != "/"))
            return usageFailure(QString("--port %1: give modbus-tcp://HOST[:PORT]").arg(port));
        return Result<std::unique_ptr<Transport>>(std::make_unique<ModbusTcpTransport>(
            url.host(), quint16(url.port(ModbusTcpTransport::DefaultPort)), line));
    }
    if (port.startsWith("tcp://", Qt::CaseInsensitive)) {
        const QUrl url(port);
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 ||
            (!url.path().isEmpty() && url.path() != "/"))
            return usageFailure(QString("--port %1: give tcp://HOST:PORT").arg(port));
        return Result<std::unique_ptr<Transport>>(
            std::make_unique<TcpTransport>(url.host(), quint16(url.port()), line));
    }
    const QString device = serialDeviceOf(port);
    if (device.isEmpty())
        return usageFailure(QString("--port %1: no such port (see 'mk64d ports')").arg(port));
#ifdef Q_OS_WIN
    return Result<std::unique_ptr<Transport>>(std::make_unique<CommTransport>(device, line));
#else
    return Result<std::unique_ptr<Transport>>(std::make_unique<SerialTransport>(device, line));
#endif
}
