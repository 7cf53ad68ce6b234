#include "client/registerlist.h"

#include "client/output.h"

#include <algorithm>

std::vector<const RegisterName*> readableRegisters(const QStringList& names, QString& error) {
    std::vector<const RegisterName*> wanted;
    if (names.isEmpty()) {
        error = "name the registers to read, or 'all'";
        return {};
    }
    for (const QString& name : names) {
        if (name == "all") {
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
            error = "unknown register '" + name + "' (known: " + known.join(' ') + ")";
            return {};
        }
        if (!reg->readable) {
            error = name + " is write only";
            return {};
        }
        if (std::find(wanted.begin(), wanted.end(), reg) == wanted.end())
            wanted.push_back(reg);
    }
    return wanted;
}
