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

// Parses a whole number within [low, high]; nullopt otherwise.
std::optional<long> parseWhole(const QString& text, long low, long high);
// Rate in bit/s of the module's speed list (43000 excluded).
std::optional<int> parseRate(const QString& text);
