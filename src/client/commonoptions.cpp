/*
 * Declares the options shared by the commands and turns their parsed text into a checked
 * CommonOptions. addTo() must run on the parser before it parses, and from() reads the values
 * afterwards, so the defaults given as text in addTo() pass through the same checks as typed
 * values. The first value that fails ends from() with a usage failure.
 */
#include "client/commonoptions.h"

#include "device/registermap.h"

// Both bounds are included. Empty text, trailing letters as in "12x" and numbers too large for a
// long give nullopt, just as a value out of range does.
std::optional<long> parseWhole(const QString& text, long low, long high) {
    bool ok = false;
    const long value = text.toLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// The text must match a table entry exactly, so "09600" is refused though it is the number 9600.
// The entry at btUnsupportedIndex is skipped even when the text matches it.
std::optional<int> parseRate(const QString& text) {
    for (std::size_t i = 0; i < btEntries.size(); ++i)
        if (int(i) != btUnsupportedIndex && text == QLatin1String(btEntries[i].data()))
            return text.toInt();
    return std::nullopt;
}

// Decided by the prefix alone, in either case; an empty port or any other form gets 247.
int highestAddress(const QString& port) {
    return port.startsWith(u"modbus-tcp://"_qs, Qt::CaseInsensitive) ? 255 : 247;
}

QString addressRangeText(const QString& port) {
    const int highest = highestAddress(port);
    return highest == 255 ? u"0 to 255 on modbus-tcp://"_qs : u"0 to %1"_qs.arg(highest);
}

void CommonOptions::addTo(QCommandLineParser& parser) {
    parser.addOptions({
        {"port",
         "Serial device path, COMn as the console numbers the ports, tcp://HOST:PORT "
         "for an RTU-over-TCP device server, or modbus-tcp://HOST[:PORT] for a Modbus TCP "
         "gateway (port 502 by default).",
         "DEV"},
        {"baud", "Line speed in bit/s (default 9600).", "N", "9600"},
        {"stop", "Stop bits: 1 or 2 (default 1).", "1|2", "1"},
        {"parity", "Parity: none, odd or even (default none).", "P", "none"},
        {"address",
         "Station address, 0 to 247; on modbus-tcp:// the unit id, 0 to 255 (255 is the usual "
         "\"the device itself\"; default 1).",
         "N", "1"},
        {"timeout", "Time-out in ms beyond the frames' own line time (default 500).", "MS", "500"},
        {"retries", "Further attempts after a time-out or a bad frame (default 0).", "N", "0"},
        {"json", "Write JSON."},
        {"csv", "Write CSV with a header."},
    });
}

Result<CommonOptions> CommonOptions::from(const QCommandLineParser& parser) {
    CommonOptions options;
    options.port = parser.value("port");
    const auto baud = parseRate(parser.value("baud"));
    if (!baud)
        return usageFailure(
            "--baud needs one of 300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200");
    options.line.baud = *baud;
    const QString stop = parser.value("stop");
    if (stop == "1")
        options.line.stopBits = LineSettings::StopBits::One;
    else if (stop == "2")
        options.line.stopBits = LineSettings::StopBits::Two;
    else
        return usageFailure("--stop needs 1 or 2");
    const QString parity = parser.value("parity");
    if (parity == "none")
        options.line.parity = LineSettings::Parity::None;
    else if (parity == "odd")
        options.line.parity = LineSettings::Parity::Odd;
    else if (parity == "even")
        options.line.parity = LineSettings::Parity::Even;
    else
        return usageFailure("--parity needs none, odd or even");
    const auto address = parseWhole(parser.value("address"), 0, highestAddress(options.port));
    if (!address)
        return usageFailure("--address needs a station address from " +
                            addressRangeText(options.port));
    options.address = int(*address);
    // The range keeps the value well within an int, so the cast below loses nothing; the same
    // holds for the address and the retries.
    const auto timeout = parseWhole(parser.value("timeout"), 1, 600000);
    if (!timeout)
        return usageFailure("--timeout needs a time in ms from 1 to 600000");
    options.master.timeoutMs = int(*timeout);
    const auto retries = parseWhole(parser.value("retries"), 0, 100);
    if (!retries)
        return usageFailure("--retries needs a number from 0 to 100");
    options.master.retries = int(*retries);
    // Checked before the format is chosen, since the choice below would otherwise quietly prefer
    // JSON when both are set. With neither set the output is text.
    if (parser.isSet("json") && parser.isSet("csv"))
        return usageFailure("--json and --csv exclude each other");
    options.format = parser.isSet("json")  ? OutputFormat::Json
                     : parser.isSet("csv") ? OutputFormat::Csv
                                           : OutputFormat::Text;
    return options;
}
