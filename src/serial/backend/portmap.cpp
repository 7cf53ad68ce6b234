/*
 * Turns port numbers into device paths. fromSystem gathers the inputs and fromSources chooses
 * between them, so the choice itself depends on nothing but its arguments. Enumerated paths are
 * sorted by a key built from each path's last component, while an override keeps the order it was
 * written in. devicePath then indexes the resulting list from 1; on Windows the list stays empty
 * and the name is formed from the number.
 */
#include "serial/backend/portmap.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>

namespace {

// Sort key of a device path: family rank, name stem, trailing number, whole path.
struct PortKey {
    int family;
    QString stem;
    qint64 number;
    QString path;
};

PortKey keyOf(const QString& path) {
    // The lazy first group leaves the whole run of final digits to the second: "ttyUSB10" splits
    // into "ttyUSB" and 10, so it sorts after ttyUSB2, which plain text order would reverse.
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const QString name = path.section(QLatin1Char('/'), -1);
    QString stem = name;
    qint64 number = -1; // a name without a number sorts before the numbered ones of its stem
    const auto match = tail.match(name);
    if (match.hasMatch()) {
        stem = match.captured(1);
        number = match.captured(2).toLongLong();
    }
    int family = 3;
    if (stem == QLatin1String("ttyS"))
        family = 0;
    else if (stem == QLatin1String("ttyUSB"))
        family = 1;
    else if (stem == QLatin1String("ttyACM"))
        family = 2;
    return {family, stem, number, path};
}

} // namespace

PortMap PortMap::fromSystem() {
#ifdef Q_OS_WIN
    return PortMap();
#else
    std::optional<QString> override;
    if (!qEnvironmentVariableIsEmpty(EnvironmentVariable))
        override = qEnvironmentVariable(EnvironmentVariable);
    QStringList system;
    if (!override) {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : ports)
            system << info.systemLocation();
    }
    return fromSources(override, system);
#endif
}

PortMap PortMap::fromSources(const std::optional<QString>& override,
                             const QStringList& systemPorts) {
    if (override && !override->isEmpty()) {
        // Empty items keep their position: "::/dev/pts/4" makes /dev/pts/4 COM3.
        return PortMap(override->split(QLatin1Char(':')));
    }
    return PortMap(orderedSystemPorts(systemPorts));
}

QStringList PortMap::orderedSystemPorts(QStringList paths) {
    paths.removeDuplicates();
    std::vector<PortKey> keys;
    keys.reserve(paths.size());
    for (const QString& path : paths)
        keys.push_back(keyOf(path));
    // The path comes last in the key and duplicates are already removed, so no two keys are equal
    // and the result does not depend on the order of enumeration.
    std::sort(keys.begin(), keys.end(), [](const PortKey& a, const PortKey& b) {
        return std::tie(a.family, a.stem, a.number, a.path) <
               std::tie(b.family, b.stem, b.number, b.path);
    });
    QStringList ordered;
    for (const PortKey& key : keys)
        ordered << key.path;
    return ordered;
}

QString PortMap::devicePath(int port) const {
    if (port < FirstPort || port > LastPort)
        return QString();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // An empty item of an override gives the same empty text as a number past the end.
    if (port > m_devices.size())
        return QString();
    return m_devices.at(port - 1);
#endif
}
