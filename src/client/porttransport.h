#pragma once

#include "client/result.h"
#include "master/transport.h"

#include <QString>

#include <memory>

// The transport a --port text names: tcp://HOST:PORT (RTU over TCP), modbus-tcp://HOST[:PORT]
// (Modbus TCP, port 502 by default), COMn (the console's numbering of the
// serial ports), or a device path. A usage failure when the text names nothing.
Result<std::unique_ptr<Transport>> makeTransport(const QString& port, const LineSettings& line);
// The device path of COMn, or the text itself when it is not of that form.
QString serialDeviceOf(const QString& port);
