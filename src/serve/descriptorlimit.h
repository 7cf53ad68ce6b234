#pragma once

#include <QtGlobal>

// The process's open-file limit, and how many descriptors the HTTP server may use under it.
struct DescriptorLimit {
    qint64 soft = -1; // -1: not known (no such limit on this system)
    qint64 hard = -1;
    qint64 open = -1; // descriptors open when it was read

    // Raises the soft limit to the hard one (or to the most the system allows when the hard
    // limit is unlimited) and reads what then holds.
    static DescriptorLimit raise();

    // Descriptors kept free for the line's reopen (serial port and its lock, a TCP device
    // server), the broker's connection and name look-ups.
    static constexpr int kReserve = 16;

    // HTTP connections at once: `wanted`, or fewer so that the open descriptors, the
    // connections and the reserve stay under the soft limit; at least 1.
    int httpConnections(int wanted = 64) const;
};
