#pragma once

#include "bench/figures.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

// What a benchmark measures of its own process, and its figure lines ("name: value unit").

// A field of /proc/self/status in kB (VmRSS, VmHWM), or -1 when absent.
inline double statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// User and system CPU time of this process so far.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline void print(QTextStream& out, const QString& name, double value, const char* unit,
                  int decimals = 1) {
    out << name << ": " << QString::number(value, 'f', decimals) << ' ' << unit << '\n';
    out.flush();
}

// name_min, name_median and name_max of the samples; nothing for none.
inline void printSpread(QTextStream& out, const QString& name, const std::vector<double>& values,
                        const char* unit, int decimals = 1) {
    if (values.empty())
        return;
    print(out, name + QStringLiteral("_min"), *std::min_element(values.begin(), values.end()), unit,
          decimals);
    print(out, name + QStringLiteral("_median"), median(values), unit, decimals);
    print(out, name + QStringLiteral("_max"), *std::max_element(values.begin(), values.end()), unit,
          decimals);
}
