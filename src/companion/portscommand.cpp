#include "companion/portscommand.h"

#include "client/exitcode.h"
#include "client/output.h"
#include "serial/backend/portmap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace {

struct PortEntry {
    QString name;
    QString device;
    QString description;
};

std::vector<PortEntry> listPorts() {
    std::vector<PortEntry> ports;
#ifdef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName(), info.systemLocation(), info.description()});
#else
    const PortMap map = PortMap::fromSystem();
    for (int n = 0; n < map.devices().size() && n < PortMap::LastPort; ++n) {
        const QString device = map.devices().at(n);
        const QSerialPortInfo info(device);
        ports.push_back({"COM" + QString::number(n + 1), device, info.description()});
    }
#endif
    return ports;
}

} // namespace

int runPorts(const CommandContext& context) {
    const auto ports = listPorts();
    switch (context.options.format) {
    case OutputFormat::Text:
        for (const PortEntry& p : ports)
            context.out << p.name << '\t' << p.device
                        << (p.description.isEmpty() ? "" : "\t" + p.description) << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "port,device,description\n";
        for (const PortEntry& p : ports)
            context.out << csvLine({p.name, p.device, p.description}) << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (const PortEntry& p : ports)
            array.append(QJsonObject{
                {"port", p.name}, {"device", p.device}, {"description", p.description}});
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    return finishOutput(context, "ports", ExitOk);
}
