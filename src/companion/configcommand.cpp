#include "companion/configcommand.h"

#include "client/exitcode.h"
#include "client/moduleconfig.h"
#include "client/output.h"
#include "client/stationlist.h"
#include "companion/configsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace {

// A settings document is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

std::variant<QByteArray, QString> readDocument(const QString& path) {
    QFile file;
    const bool opened = path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                    : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return file.errorString();
    const QByteArray bytes = file.read(kMaxDocumentBytes + 1);
    if (bytes.size() > kMaxDocumentBytes)
        return QString("larger than 1 MiB: not a settings document");
    return bytes;
}

int save(const CommandContext& context, const QString& path) {
    InterruptFlag interrupt;
    ConfigSession line(context, context.options.port, context.options.line, interrupt.flag());
    if (const auto code = line.open("config"))
        return *code;
    const int address = context.options.address;
    const auto read = line.engine().read(address, true);
    if (const auto* why = std::get_if<QString>(&read)) {
        context.err << "mk64d config: station " << address << ": reading its settings: " << *why
                    << "; nothing was saved" << Qt::endl;
        return line.interrupted() ? ExitInterrupted : ExitDeviceError;
    }
    const HeldSettings& held = std::get<HeldSettings>(read);
    ModuleConfig config{held.settings, held.randomId, context.options.port,
                        QDateTime::currentDateTimeUtc(),
                        "mk64d " + QCoreApplication::applicationVersion()};
    const QByteArray document = configDocument(config);
    if (path == "-") {
        context.out << document;
        return finishOutput(context, "config", ExitOk);
    }
    // Written whole or not at all: an earlier file of that name stays until the new one is in.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit()) {
        context.err << "mk64d config: cannot write " << path << ": " << file.errorString()
                    << Qt::endl;
        return ExitDeviceError;
    }
    context.out << "station " << address << ": " << settingRegisters().size()
                << " settings saved to " << path << '\n';
    return finishOutput(context, "config", ExitOk);
}

int apply(const CommandContext& context, const QString& path) {
    if (context.options.format == OutputFormat::Csv) {
        context.err << "mk64d config: apply reports as text or --json" << Qt::endl;
        return ExitUsage;
    }
    QList<int> addresses{context.options.address};
    if (!context.parser.isSet("addresses") && context.options.address == 0) {
        // Every module on the line would take the writes, and answer them together.
        context.err << "mk64d config: apply writes to station addresses 1 to 247, not the "
                       "broadcast address 0"
                    << Qt::endl;
        return ExitUsage;
    }
    if (context.parser.isSet("addresses")) {
        QString error;
        const auto list = parseStationList(context.parser.value("addresses"), &error);
        if (!list) {
            context.err << "mk64d config: " << error << Qt::endl;
            return ExitUsage;
        }
        addresses = *list;
    }
    // The whole document is checked before the port is opened: nothing is written from a
    // document that is refused.
    const auto bytes = readDocument(path);
    if (const auto* why = std::get_if<QString>(&bytes)) {
        context.err << "mk64d config: " << path << ": " << *why << "; nothing was written"
                    << Qt::endl;
        return ExitUsage;
    }
    const auto parsed = parseConfigDocument(std::get<QByteArray>(bytes));
    if (const auto* why = std::get_if<QString>(&parsed)) {
        context.err << "mk64d config: " << path << ": " << *why << "; nothing was written"
                    << Qt::endl;
        return ExitUsage;
    }
    const SettingWords& wanted = std::get<ModuleConfig>(parsed).settings;
    const bool oneModule = addresses.size() == 1;
    const bool dryRun = context.parser.isSet("dry-run");
    const bool text = context.options.format == OutputFormat::Text;
    if (const auto address = wanted[rowOf(registerNamed("station-address"))]; address && !oneModule)
        context.err << "mk64d config: station-address=" << *address
                    << " is skipped: a station address is written to one module at a time "
                       "(mk64d readdress OLD NEW)"
                    << Qt::endl;

    InterruptFlag interrupt;
    ConfigSession line(context, context.options.port, context.options.line, interrupt.flag());
    if (const auto code = line.open("config"))
        return *code;
    std::vector<ModuleReport> reports;
    bool interrupted = false;
    for (const int address : addresses) {
        reports.push_back(
            line.engine().apply(address, wanted, oneModule, dryRun, [&](const ConfigChange& c) {
                if (text)
                    context.out << differenceLine(address, c) << Qt::endl;
            }));
        interrupted = interrupted || reports.back().status == ModuleReport::Status::Interrupted;
        if (text)
            context.out << reportLine(reports.back()) << Qt::endl;
    }
    if (!text) {
        QJsonArray array;
        for (const ModuleReport& report : reports)
            array.append(reportJson(report));
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
    }
    if (interrupted)
        context.err << "mk64d config: interrupted" << Qt::endl;
    return finishOutput(context, "config", applyExitCode(reports, interrupted));
}

} // namespace

void addConfigOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"addresses",
         "apply: the modules to set, as 3 or 1,2,5-8 (default: --address). The station address "
         "is written only when one module is given.",
         "LIST"},
        {"dry-run", "apply: print what differs and write nothing."},
    });
}

int runConfig(const CommandContext& context) {
    const QStringList& args = context.arguments;
    if (args.size() != 2 || (args[0] != "save" && args[0] != "apply")) {
        context.err << "mk64d config: give save FILE or apply FILE" << Qt::endl;
        return ExitUsage;
    }
    if (args[0] == "save" &&
        (context.parser.isSet("addresses") || context.parser.isSet("dry-run"))) {
        context.err << "mk64d config: save reads one module: give --address" << Qt::endl;
        return ExitUsage;
    }
    return args[0] == "save" ? save(context, args[1]) : apply(context, args[1]);
}
