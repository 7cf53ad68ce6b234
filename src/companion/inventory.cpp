/*
 * Reads the settings of modules that a scan has already found and prints one row or object for
 * each, in the order found. The reading loop runs to its end before printing starts, so every
 * output format works from the same list of entries, where an entry has either settings or an
 * error text. One column list serves header and rows, and rows without settings are cut short for
 * the printing code to complete. The exit code is worked out last, from the same entries.
 */
#include "companion/inventory.h"

#include "client/exitcode.h"
#include "client/moduleconfig.h"
#include "client/output.h"
#include "companion/configsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Points into the caller's list of found modules, so that list must outlive the entries. When held
// is empty, error says why.
struct Entry {
    const FoundModule* module;
    std::optional<HeldSettings> held;
    QString error;
};

QStringList header(bool withDevice) {
    QStringList columns{"port"};
    if (withDevice)
        columns << "device";
    columns << "baud"
            << "address"
            << "random-id";
    for (const RegisterEntry* entry : settingRegisters())
        columns << nameOf(*entry);
    return columns;
}

// Fields must follow the order of header(). Without settings the row ends after the address, while
// a single unread setting gives an empty field, so later columns stay in place.
QStringList row(const Entry& e, bool withDevice) {
    QStringList fields{e.module->port};
    if (withDevice)
        fields << e.module->device;
    fields << QString::number(e.module->baud) << QString::number(e.module->address);
    if (!e.held)
        return fields;
    fields << (e.held->randomId ? QString::number(*e.held->randomId) : QString());
    for (const RegisterEntry* entry : settingRegisters()) {
        const auto raw = e.held->settings[rowOf(*entry)];
        fields << (raw ? valueText(*entry, *raw) : QString());
    }
    return fields;
}

} // namespace

int printInventory(const CommandContext& context, const std::vector<FoundModule>& found) {
    InterruptFlag interrupt;
    bool interrupted = false;
    std::vector<Entry> entries;
    for (const FoundModule& module : found) {
        Entry& entry = entries.emplace_back(Entry{&module, std::nullopt, {}});
        // Once set, this stays set: the remaining modules are not opened but still get an entry
        // each.
        interrupted = interrupted || interrupt.isSet();
        if (interrupted) {
            entry.error = "interrupted";
            continue;
        }
        // The module answered at the rate the scan found, which may differ from the one in the
        // options. The session lasts for one turn of the loop, so modules sharing a port are
        // opened one after the other.
        LineSettings line = context.options.line;
        line.baud = module.baud;
        auto session = ConfigSession::open(context, module.port, line, interrupt);
        if (!session) {
            entry.error = session.failure().why;
            continue;
        }
        const auto held = (*session)->engine().read(module.address, true);
        if (held)
            entry.held = *held;
        else
            entry.error = "reading its settings: " + held.failure().why;
    }

    switch (context.options.format) {
    case OutputFormat::Text:
        context.out << header(false).join('\t') << '\n';
        for (const Entry& e : entries)
            context.out << row(e, false).join('\t') << (e.held ? "" : '\t' + e.error) << '\n';
        break;
    case OutputFormat::Csv:
        context.out << csvLine(header(true) << "error") << '\n';
        for (const Entry& e : entries) {
            QStringList fields = row(e, true);
            // Pads a short row to the full header width, so that the error lands in its own last
            // column: with port, device, baud and address filled, random-id and each setting
            // become empty fields.
            while (fields.size() < header(true).size())
                fields << QString();
            context.out << csvLine(fields << e.error) << '\n';
        }
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (const Entry& e : entries) {
            QJsonObject object{{"port", e.module->port},
                               {"device", e.module->device},
                               {"baud", e.module->baud},
                               {"address", e.module->address}};
            if (e.held) {
                if (e.held->randomId)
                    object.insert("random-id", int(*e.held->randomId));
                QJsonObject settings;
                for (const RegisterEntry* entry : settingRegisters())
                    if (const auto raw = e.held->settings[rowOf(*entry)])
                        settings.insert(nameOf(*entry), jsonValue(*entry, *raw));
                object.insert("settings", settings);
            } else {
                object.insert("error", e.error);
            }
            array.append(object);
        }
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    // One module without settings is enough for ExitDeviceError, but an interruption takes
    // precedence over it.
    const bool allRead =
        std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.held; });
    return finishOutput(context, "search",
                        interrupted ? ExitInterrupted
                        : allRead   ? ExitOk
                                    : ExitDeviceError);
}
