#pragma once

#include "client/commandcontext.h"

#include <QString>

// mk64d ports: the serial ports as the console numbers them, with what the system tells of each
// adapter and its stable name.
int runPorts(const CommandContext& context);

// The adapter's description and its manufacturer, each said once: "FT232R USB UART (FTDI)".
QString portDescription(const QString& description, const QString& manufacturer);

// The link in byIdFolder (udev's /dev/serial/by-id) that leads to the same device as device,
// which keeps its name when adapters are plugged in another order; empty when none does.
QString stableDeviceName(const QString& device,
                         const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));
