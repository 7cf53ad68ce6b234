/*
 * Searches serial ports and TCP gateways for modules and reports what answered. The options are
 * first turned into a complete plan, so a bad one ends the command before a port is opened. Then
 * one scan per port runs in a shared event loop, the finds are merged in the order of the ports,
 * and units that are one device are folded together. The report goes to standard output as a list
 * or, on request, as an inventory, with failures and notes on standard error. Scans must be
 * connected before they are started, because they may finish at once.
 */
#include "companion/searchcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/refusedport.h"
#include "client/terminal.h"
#include "companion/inventory.h"
#include "companion/portscan.h"
#include "companion/samedevice.h"
#include "companion/searchprogress.h"
#include "device/registermap.h"
#include "serial/backend/portmap.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

namespace {

// "1-247", "3,17", "0" (the broadcast address: one probe finds one module and its address).
std::optional<std::vector<int>> parseAddresses(const QString& text, int highest) {
    // The set sorts the addresses and drops repeats, so "5,1-3,2" is probed as 1, 2, 3, 5.
    std::set<int> addresses;
    for (const QString& part : text.split(',')) {
        // A part without a dash splits into one piece, which is then both first and last: "17" is
        // the range 17 to 17. A part with two dashes is refused.
        const QStringList ends = part.split('-');
        if (ends.size() > 2)
            return std::nullopt;
        const auto low = parseWhole(ends.first().trimmed(), 0, highest);
        const auto high = parseWhole(ends.last().trimmed(), 0, highest);
        if (!low || !high || *low > *high)
            return std::nullopt;
        for (long a = *low; a <= *high; ++a)
            addresses.insert(int(a));
    }
    return std::vector<int>(addresses.begin(), addresses.end());
}

// Each rate once, in the order given.
std::optional<std::vector<int>> parseRates(const QString& text) {
    std::vector<int> rates;
    for (const QString& part : text.split(',')) {
        const auto rate = parseRate(part.trimmed());
        if (!rate)
            return std::nullopt;
        if (std::find(rates.begin(), rates.end(), *rate) == rates.end())
            rates.push_back(*rate);
    }
    return rates;
}

// A TCP road's line is the gateway's: every rate is "answered" there, so it takes one.
bool isTcpRoad(const QString& port) {
    return port.startsWith("tcp://", Qt::CaseInsensitive) ||
           port.startsWith("modbus-tcp://", Qt::CaseInsensitive);
}

// Gives the rates as text, so that the default goes through parseRates() like a list given by the
// user, and the error message can show the same list.
QString allRates() {
    QStringList rates;
    for (std::size_t i = 0; i < btEntries.size(); ++i)
        if (int(i) != btUnsupportedIndex)
            rates << QLatin1String(btEntries[i].data());
    return rates.join(',');
}

// Only names are returned, numbered from 1 by position in the port map, up to LastPort.
QStringList defaultPorts() {
    QStringList ports;
    const PortMap map = PortMap::fromSystem();
    for (int n = 1; n <= map.devices().size() && n <= PortMap::LastPort; ++n)
        ports << "COM" + QString::number(n);
    return ports;
}

} // namespace

// The defaults for addresses and answer-ms are held by the parser, so parseSearch() reads them
// without asking whether they were given. The ports and rates have no default here, because theirs
// are worked out at run time.
void addSearchOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"ports", "Ports to search, separated by commas (default: every serial port).", "LIST"},
        {"rates", "Rates to try, separated by commas (default: all of the module's).", "LIST"},
        {"addresses",
         "Station addresses to probe, as 1-247 or 3,17 (default 0: one broadcast probe per rate "
         "that finds a single module and reads its address).",
         "RANGE", "0"},
        {"answer-ms", "How long a module may take to answer, beyond the line time (default 50).",
         "MS", "50"},
        {"quiet", "No progress on standard error."},
        {"inventory", "Read every setting of each module found and print them in one table."},
    });
}

namespace {

// What a search asks for.
struct SearchPlan {
    QStringList ports;
    std::vector<int> rates;
    // Tells a rate list from the user apart from the default one, which a TCP road replaces by the
    // single rate of --baud.
    bool ratesGiven = false;
    std::vector<int> addresses;
    int answerMs = 50;
};

// What a search found, each module once (one found by the broadcast probe and at its own
// address too is listed once), and the ports that failed.
struct SearchFinds {
    std::vector<FoundModule> found;
    QStringList failures; // "PORT: why"
    QStringList notes;    // devices found at several units
    QStringList unopened; // the ports of those failures
    bool interrupted = false;
};

// The ports are settled first because the highest address allowed depends on them. An empty port
// list is reported only after the option values have been checked, so a mistyped option is named
// even where no port exists.
Result<SearchPlan> parseSearch(const CommandContext& context) {
    SearchPlan plan;
    // Names are trimmed before they are compared, so "COM1, COM1" gives one scan. Two scans of one
    // port would compete for it.
    for (const QString& port : context.parser.isSet("ports")
                                   ? context.parser.value("ports").split(',', Qt::SkipEmptyParts)
                                   : defaultPorts())
        if (!plan.ports.contains(port.trimmed()))
            plan.ports << port.trimmed();
    const auto rates =
        parseRates(context.parser.isSet("rates") ? context.parser.value("rates") : allRates());
    if (!rates)
        return usageFailure("--rates needs rates of the list " + allRates());
    // Unit ids up to 255 where every port is a Modbus TCP gateway.
    int highest = 255;
    // The lowest limit among the ports wins, since the same addresses are probed on all of them:
    // one serial port beside a gateway brings the range down to the serial limit.
    for (const QString& port : plan.ports)
        highest = std::min(highest, highestAddress(port));
    const auto addresses = parseAddresses(context.parser.value("addresses"), highest);
    if (!addresses)
        return usageFailure(QString("--addresses needs a range such as 1-%1 or 3,17").arg(highest));
    const auto answerMs = parseWhole(context.parser.value("answer-ms"), 1, 60000);
    if (!answerMs)
        return usageFailure("--answer-ms needs a time in ms from 1");
    if (plan.ports.isEmpty())
        return Failure{"no serial port: give --ports LIST (device paths or COMn, separated by "
                       "commas) or MK64D_SERIAL_PORTS (device paths separated by ':')",
                       ExitDeviceError};
    plan.rates = *rates;
    plan.ratesGiven = context.parser.isSet("rates");
    plan.addresses = *addresses;
    plan.answerMs = int(*answerMs);
    // Several rates on a TCP road would repeat the same probes at the gateway and list a module
    // once for each rate. The default list is no mistake of the user's, so only a given one is
    // refused.
    for (const QString& port : plan.ports)
        if (isTcpRoad(port) && plan.ratesGiven && plan.rates.size() > 1)
            return usageFailure(port + ": a TCP road answers at the gateway's own rate: give one "
                                       "--rates (or none for --baud's)");
    return plan;
}

// Every port is probed side by side, each on its own transport, until all are done or Ctrl+C
// (or SIGTERM) ends the search with what it found so far. Progress unless --quiet: rewritten
// in place on a terminal, a line a second elsewhere.
Result<SearchFinds> search(const CommandContext& context, const SearchPlan& plan) {
    std::vector<std::unique_ptr<PortScan>> scans;
    std::size_t probes = 0;
    for (const QString& port : plan.ports) {
        // All transports are made before any scan starts, so a port that cannot be made ends the
        // search with nothing sent.
        auto made = makeTransport(port, context.options.line);
        if (!made)
            return made.failure();
        const std::vector<int> portRates = isTcpRoad(port) && !plan.ratesGiven
                                               ? std::vector<int>{context.options.line.baud}
                                               : plan.rates;
        // The total for the progress display: two serial ports with three rates and four addresses
        // each make 2 * 3 * 4 = 24 probes.
        probes += portRates.size() * plan.addresses.size();
        scans.push_back(std::make_unique<PortScan>(port, std::move(*made), portRates,
                                                   plan.addresses, context.options.line,
                                                   plan.answerMs, context.timers, context.precise));
    }
    std::unique_ptr<SearchProgress> progress;
    if (!context.parser.isSet("quiet"))
        progress = std::make_unique<SearchProgress>(context.err, standardErrorIsTerminal(), probes,
                                                    context.timers);
    SearchFinds finds;
    // Declared after the scans and so destroyed before them. As the context of the connections
    // below, it takes them along, and a scan left unfinished by an interruption cannot call back
    // into locals that are gone.
    QEventLoop loop;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, [&] {
        finds.interrupted = true;
        loop.quit();
    });
    // Holds the full number before the first start(), so a scan that ends at once cannot bring it
    // to zero while others have yet to start.
    int running = int(scans.size());
    for (auto& scan : scans) {
        QObject::connect(scan.get(), &PortScan::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        if (progress)
            QObject::connect(scan.get(), &PortScan::probing, progress.get(),
                             &SearchProgress::probing);
    }
    for (auto& scan : scans)
        scan->start();
    // When every scan has finished inside start(), quit() has already been called without effect,
    // and exec() would wait for a signal that does not come again.
    if (running > 0)
        loop.exec();
    if (progress)
        progress->finish();

    // Results are gathered in the order of the ports, not in the order the scans ended, which
    // keeps the output steady. A scan that failed midway still contributes what it found before.
    for (const auto& scan : scans) {
        if (const QString& why = scan->failure(); !why.isEmpty()) {
            finds.failures << scan->port() + ": " + withRefusedPortHint(why);
            finds.unopened << scan->port();
        }
        // With addresses 0,17 and one module at 17, the broadcast probe records it as 17 and the
        // direct probe finds it again. Port, rate and address all agree, so the second is dropped.
        for (const FoundModule& m : scan->found())
            if (std::none_of(finds.found.begin(), finds.found.end(), [&](const FoundModule& f) {
                    return f.port == m.port && f.baud == m.baud && f.address == m.address;
                }))
                finds.found.push_back(m);
    }
    // The fold opens the ports again, which needs the scans to have closed them. After an
    // interruption some may still be open, and further requests would delay the end.
    if (!finds.interrupted) {
        auto fold = foldSameDevices(std::move(finds.found), context.options.line, plan.answerMs,
                                    context.timers, context.precise);
        finds.found = std::move(fold.found);
        finds.notes = std::move(fold.notes);
    }
    return finds;
}

// The modules found, and the exit code.
int report(const CommandContext& context, const SearchPlan& plan, const SearchFinds& finds) {
    // Messages go to standard error, which keeps standard output readable by other programs in
    // every format.
    for (const QString& failure : finds.failures)
        context.err << "mk64d search: " << failure << Qt::endl;
    for (const QString& note : finds.notes)
        context.err << "mk64d search: " << note << Qt::endl;
    // The inventory prints its own table and decides the exit code itself. An interrupted or empty
    // search takes the plain list below instead, so it starts no further reading and still gets
    // its message.
    if (context.parser.isSet("inventory") && !finds.interrupted && !finds.found.empty())
        return printInventory(context, finds.found);
    switch (context.options.format) {
    case OutputFormat::Text:
        for (const FoundModule& m : finds.found)
            context.out << m.port << '\t' << m.device << '\t' << m.baud << " bit/s\tstation "
                        << m.address << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "port,device,baud,address\n";
        for (const FoundModule& m : finds.found)
            context.out << csvLine({m.port, m.device, QString::number(m.baud),
                                    QString::number(m.address)})
                        << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (const FoundModule& m : finds.found)
            array.append(QJsonObject{
                {"port", m.port}, {"device", m.device}, {"baud", m.baud}, {"address", m.address}});
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    // A failure reported for the output takes precedence over what the search found. The list has
    // been written by now, so an interrupted search also delivers its partial finds.
    if (const int code = finishOutput(context, "search", ExitOk); code != ExitOk)
        return code;
    if (finds.interrupted) {
        context.err << "mk64d search: interrupted; " << finds.found.size() << " found so far"
                    << Qt::endl;
        return ExitInterrupted;
    }
    // Finding nothing counts as a device error, although CSV has printed its header and JSON an
    // empty array. The hints are told which ports failed, whether the user chose the ports, and
    // whether only the broadcast address was probed.
    if (finds.found.empty()) {
        QStringList devices;
        for (const QString& port : plan.ports)
            devices << serialDeviceOf(port);
        for (const QString& line :
             nothingFoundLines(plan.ports, devices, finds.unopened, context.parser.isSet("ports"),
                               plan.addresses == std::vector<int>{0}))
            context.err << "mk64d search: " << line << Qt::endl;
        return ExitDeviceError;
    }
    return ExitOk;
}

} // namespace

// Runs plan, search and report in turn. A failure in the first two is printed here and supplies
// the exit code, with nothing on standard output; ports that fail during the search do not come
// this way but are listed by report().
int runSearch(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d search: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto plan = parseSearch(context);
    if (!plan)
        return fail(plan.failure());
    const auto finds = search(context, *plan);
    if (!finds)
        return fail(finds.failure());
    return report(context, *plan, *finds);
}
