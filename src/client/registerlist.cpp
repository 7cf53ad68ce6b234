/*
 * Turns register names into pointers to register table entries, refusing the whole list at the
 * first bad name.
 */
#include "client/registerlist.h"

#include "client/output.h"

#include <algorithm>

Result<RegisterList> readableRegisters(const QStringList& names) {
    RegisterList wanted;
    if (names.isEmpty())
        return usageFailure("name the registers to read, or 'all'");
    for (const QString& name : names) {
        if (name == "all") {
            // Entries are compared by address, so 'temp-ch1 all' keeps temp-ch1 first and adds the
            // others once. Write-only registers are left out silently here, whereas one given by
            // its name is a usage failure below.
            for (const RegisterName& reg : registerNames())
                if (reg.readable && std::find(wanted.begin(), wanted.end(), &reg) == wanted.end())
                    wanted.push_back(&reg);
            continue;
        }
        const RegisterName* reg = findRegisterName(name.toStdString());
        if (!reg) {
            QStringList known;
            for (const RegisterName& r : registerNames())
                known << nameOf(r);
            return usageFailure("unknown register '" + name + "' (known: " + known.join(' ') + ")");
        }
        if (!reg->readable)
            return usageFailure(name + " is write only");
        if (std::find(wanted.begin(), wanted.end(), reg) == wanted.end())
            wanted.push_back(reg);
    }
    return wanted;
}
