/*
 * Lists the serial ports of the system and prints them as text, CSV or JSON. The list is built
 * first, from Qt's port list on Windows and from the port map elsewhere, and each entry is
 * completed with the adapter's details and its stable link. Text output folds description and
 * manufacturer into one column, whereas CSV and JSON keep them apart and leave unknown values
 * empty. Finding no port is not an error.
 */
#include "companion/portscommand.h"

#include "client/exitcode.h"
#include "client/output.h"
#include "serial/backend/portmap.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace {

struct PortEntry {
    QString name;
    QString device;
    QString description;
    QString manufacturer;
    QString byId;
};

PortEntry describe(const QString& name, const QString& device, const QSerialPortInfo& info) {
    return {name, device, info.description(), info.manufacturer(), stableDeviceName(device)};
}

std::vector<PortEntry> listPorts() {
    std::vector<PortEntry> ports;
#ifdef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back(describe(info.portName(), info.systemLocation(), info));
#else
    const PortMap map = PortMap::fromSystem();
    // The number comes from the position in the map: index 0 is COM1, index 4 is COM5. Devices
    // beyond LastPort are left out.
    for (int n = 0; n < map.devices().size() && n < PortMap::LastPort; ++n) {
        const QString device = map.devices().at(n);
        ports.push_back(describe("COM" + QString::number(n + 1), device, QSerialPortInfo(device)));
    }
#endif
    return ports;
}

} // namespace

// The comparison ignores case, so "FTDI adapter" from "ftdi" stays as it is. With both empty the
// result is empty, which the text output shows as "-".
QString portDescription(const QString& description, const QString& manufacturer) {
    if (manufacturer.isEmpty() || description.contains(manufacturer, Qt::CaseInsensitive))
        return description;
    if (description.isEmpty())
        return manufacturer;
    return description + " (" + manufacturer + ")";
}

QString stableDeviceName(const QString& device, const QString& byIdFolder) {
    // Both sides are resolved to their final path before comparing, because device may itself be a
    // link. A device that does not exist resolves to an empty path and is given up here; otherwise
    // it could match a link that leads nowhere.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir folder(byIdFolder);
    // QDir::System is needed because the links lead to device nodes, which are not regular files.
    // Sorting by name makes the choice repeatable when several links lead to one device.
    const QStringList links = folder.entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString& link : links) {
        const QString path = folder.filePath(link);
        if (QFileInfo(path).canonicalFilePath() == target)
            return path;
    }
    return {};
}

int runPorts(const CommandContext& context) {
    const auto ports = listPorts();
    switch (context.options.format) {
    case OutputFormat::Text:
        // Four columns always, "-" for what the system does not tell.
        for (const PortEntry& p : ports) {
            const QString description = portDescription(p.description, p.manufacturer);
            context.out << p.name << '\t' << p.device << '\t'
                        << (description.isEmpty() ? "-" : description) << '\t'
                        << (p.byId.isEmpty() ? "-" : p.byId) << '\n';
        }
        break;
    case OutputFormat::Csv:
        context.out << "port,device,description,manufacturer,by-id\n";
        for (const PortEntry& p : ports)
            context.out << csvLine({p.name, p.device, p.description, p.manufacturer, p.byId})
                        << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (const PortEntry& p : ports)
            array.append(QJsonObject{{"port", p.name},
                                     {"device", p.device},
                                     {"description", p.description},
                                     {"manufacturer", p.manufacturer},
                                     {"by-id", p.byId}});
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    return finishOutput(context, "ports", ExitOk);
}
