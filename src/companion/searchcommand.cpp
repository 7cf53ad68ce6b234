#include "companion/searchcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "companion/portscan.h"
#include "companion/searchprogress.h"
#include "companion/terminal.h"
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
std::optional<std::vector<int>> parseAddresses(const QString& text) {
    std::set<int> addresses;
    for (const QString& part : text.split(',')) {
        const QStringList ends = part.split('-');
        if (ends.size() > 2)
            return std::nullopt;
        const auto low = parseWhole(ends.first().trimmed(), 0, 247);
        const auto high = parseWhole(ends.last().trimmed(), 0, 247);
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

QString allRates() {
    QStringList rates;
    for (std::size_t i = 0; i < btEntries.size(); ++i)
        if (int(i) != btUnsupportedIndex)
            rates << QLatin1String(btEntries[i].data());
    return rates.join(',');
}

QStringList defaultPorts() {
    QStringList ports;
    const PortMap map = PortMap::fromSystem();
    for (int n = 1; n <= map.devices().size() && n <= PortMap::LastPort; ++n)
        ports << "COM" + QString::number(n);
    return ports;
}

} // namespace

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
    });
}

int runSearch(const CommandContext& context) {
    QStringList ports;
    for (const QString& port : context.parser.isSet("ports")
                                   ? context.parser.value("ports").split(',', Qt::SkipEmptyParts)
                                   : defaultPorts())
        if (!ports.contains(port.trimmed()))
            ports << port.trimmed();
    const auto rates =
        parseRates(context.parser.isSet("rates") ? context.parser.value("rates") : allRates());
    const auto addresses = parseAddresses(context.parser.value("addresses"));
    const auto answerMs = parseWhole(context.parser.value("answer-ms"), 1, 60000);
    if (!rates || !addresses || !answerMs) {
        context.err << "mk64d search: "
                    << (!rates       ? "--rates needs rates of the list " + allRates()
                        : !addresses ? QString("--addresses needs a range such as 1-247 or 3,17")
                                     : QString("--answer-ms needs a time in ms from 1"))
                    << Qt::endl;
        return ExitUsage;
    }
    if (ports.isEmpty()) {
        context.err << "mk64d search: no serial port (give --ports)" << Qt::endl;
        return ExitDeviceError;
    }
    const bool ratesGiven = context.parser.isSet("rates");
    for (const QString& port : ports)
        if (isTcpRoad(port) && ratesGiven && rates->size() > 1) {
            context.err << "mk64d search: " << port
                        << ": a TCP road answers at the gateway's own rate: give one --rates "
                           "(or none for --baud's)"
                        << Qt::endl;
            return ExitUsage;
        }

    // Every port is probed side by side, each on its own transport.
    std::vector<std::unique_ptr<PortScan>> scans;
    std::size_t probes = 0;
    for (const QString& port : ports) {
        auto made = makeTransport(port, context.options.line);
        if (!made) {
            context.err << "mk64d search: " << made.failure().why << Qt::endl;
            return made.failure().code;
        }
        const std::vector<int> portRates =
            isTcpRoad(port) && !ratesGiven ? std::vector<int>{context.options.line.baud} : *rates;
        probes += portRates.size() * addresses->size();
        scans.push_back(std::make_unique<PortScan>(port, std::move(*made), portRates, *addresses,
                                                   context.options.line, int(*answerMs),
                                                   context.timers));
    }
    // Progress unless --quiet: rewritten in place on a terminal, a line a second elsewhere.
    std::unique_ptr<SearchProgress> progress;
    if (!context.parser.isSet("quiet"))
        progress = std::make_unique<SearchProgress>(context.err, standardErrorIsTerminal(), probes,
                                                    context.timers);
    QEventLoop loop;
    // Ctrl+C (or SIGTERM) ends the search with what it found so far.
    bool interrupted = false;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, [&] {
        interrupted = true;
        loop.quit();
    });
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
    if (running > 0)
        loop.exec();
    if (progress)
        progress->finish();

    // A module found twice (by the broadcast probe and at its own address) is listed once.
    std::vector<FoundModule> found;
    for (const auto& scan : scans) {
        if (!scan->failure().isEmpty())
            context.err << "mk64d search: " << scan->port() << ": " << scan->failure() << Qt::endl;
        for (const FoundModule& m : scan->found())
            if (std::none_of(found.begin(), found.end(), [&](const FoundModule& f) {
                    return f.port == m.port && f.baud == m.baud && f.address == m.address;
                }))
                found.push_back(m);
    }
    switch (context.options.format) {
    case OutputFormat::Text:
        for (const FoundModule& m : found)
            context.out << m.port << '\t' << m.device << '\t' << m.baud << " bit/s\tstation "
                        << m.address << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "port,device,baud,address\n";
        for (const FoundModule& m : found)
            context.out << csvLine({m.port, m.device, QString::number(m.baud),
                                    QString::number(m.address)})
                        << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (const FoundModule& m : found)
            array.append(QJsonObject{
                {"port", m.port}, {"device", m.device}, {"baud", m.baud}, {"address", m.address}});
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    if (const int code = finishOutput(context, "search", ExitOk); code != ExitOk)
        return code;
    if (interrupted) {
        context.err << "mk64d search: interrupted; " << found.size() << " found so far" << Qt::endl;
        return ExitInterrupted;
    }
    if (found.empty()) {
        context.err << "mk64d search: no module found" << Qt::endl;
        // Only a module that answers the broadcast address was asked for.
        if (*addresses == std::vector<int>{0})
            context.err << "mk64d search: a module that does not answer broadcasts is found with "
                           "--addresses 1-247"
                        << Qt::endl;
        return ExitDeviceError;
    }
    return ExitOk;
}
