#pragma once

#include <QString>

// What to do about a port the system refused to open ("DEVICE: Permission denied"): serial
// devices belong to a group (dialout on Debian) that a user must be in to open them. Empty for
// any other reason.
QString refusedPortHint(const QString& reason);
// The reason, followed by "; " and its hint where it has one.
QString withRefusedPortHint(const QString& reason);
