#include "companion/searchcommand.h"

#include "client/exitcode.h"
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

std::optional<std::vector<int>> parseRates(const QString& text) {
    std::vector<int> rates;
    for (const QString& part : text.split(',')) {
        const auto rate = parseRate(part.trimmed());
        if (!rate)
            return std::nullopt;
        rates.push_back(*rate);
    }
    return rates;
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
    const QStringList ports = context.parser.isSet("ports")
                                  ? context.parser.value("ports").split(',', Qt::SkipEmptyParts)
                                  : defaultPorts();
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

    // Every port is probed side by side, each on its own transport.
    std::vector<std::unique_ptr<PortScan>> scans;
    for (const QString& port : ports) {
        auto made = makeTransport(port.trimmed(), context.options.line);
        if (auto* why = std::get_if<QString>(&made)) {
            context.err << "mk64d search: " << *why << Qt::endl;
            return ExitUsage;
        }
        scans.push_back(std::make_unique<PortScan>(port.trimmed(), std::move(std::get<0>(made)),
                                                   *rates, *addresses, context.options.line,
                                                   int(*answerMs), context.timers));
    }
    // Progress unless --quiet: rewritten in place on a terminal, a line a second elsewhere.
    std::unique_ptr<SearchProgress> progress;
    if (!context.parser.isSet("quiet"))
        progress = std::make_unique<SearchProgress>(
            context.err, standardErrorIsTerminal(),
            std::size_t(scans.size()) * rates->size() * addresses->size(), context.timers);
    QEventLoop loop;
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

    std::vector<FoundModule> found;
    for (const auto& scan : scans) {
        if (!scan->failure().isEmpty())
            context.err << "mk64d search: " << scan->port() << ": " << scan->failure() << Qt::endl;
        found.insert(found.end(), scan->found().begin(), scan->found().end());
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
