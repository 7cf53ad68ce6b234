#pragma once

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

// How one request of the polling loop ended.
enum class RequestOutcome {
    Answered,  // a reply that answers the request
    TimedOut,  // nothing, or not all of the reply, within the time-out
    BadFrame,  // bytes that do not answer the request (CRC, address, function, length)
    Exception, // an exception reply
    PortGone,  // the port vanished or could not be opened: nothing was sent
};
