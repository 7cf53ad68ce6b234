#pragma once

#include "client/result.h"
#include "master/linesettings.h"
#include "master/modbusmaster.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>

enum class OutputFormat { Text, Csv, Json };

// The options every command takes: where the module is and how to talk to it.
struct CommonOptions {
    QString port; // device path, COMn, tcp://HOST:PORT or modbus-tcp://HOST[:PORT]
    LineSettings line;
    int address = 1;
    MasterSettings master;
    OutputFormat format = OutputFormat::Text;

    static void addTo(QCommandLineParser& parser);
    // The options as parsed, or the usage failure that says which one is wrong.
    static Result<CommonOptions> from(const QCommandLineParser& parser);
};

// The highest station address a --port text's road takes: a Modbus TCP unit id is a byte (most
// servers take 255 for "the device itself"); a serial line's addresses end at 247.
int highestAddress(const QString& port);
// "0 to 247", or "0 to 255 on modbus-tcp://": the range for messages.
QString addressRangeText(const QString& port);
// Parses a whole number within [low, high]; nullopt otherwise.
std::optional<long> parseWhole(const QString& text, long low, long high);
// Rate in bit/s of the module's speed list (43000 excluded).
std::optional<int> parseRate(const QString& text);
