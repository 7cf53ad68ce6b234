#pragma once

#include "master/requestoutcome.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

// One register of one station as the module answered it: the raw 16-bit word and when.
struct ServeReading {
    int station = 0;
    QString name;          // register name as the companion calls it ("temp-ch1")
    std::uint16_t raw = 0; // the word on the line, high byte first
    qint64 timeMs = 0;     // Unix time of the answer in ms
};
