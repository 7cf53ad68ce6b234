#pragma once

#include "modbus/framecodec.h"

#include <QString>

// Words for a user who named the wrong road to a TCP peer.

// On modbus-tcp://: "; …use --port tcp://HOST:PORT" when `reply` starts with an RTU reply whose
// CRC checks (a serial device server passes the line's RTU frames on); empty otherwise.
QString rtuOverTcpHint(const ByteFrame& reply, const QString& host, quint16 port);
// On tcp://, after a time-out with nothing back: most Modbus TCP devices stay silent on an RTU
// frame, so name the road that speaks to them.
QString silentModbusTcpHint(const QString& host, quint16 port);
