#pragma once

#include <QString>

// How one request ended: the one outcome every program reports.
enum class RequestOutcome {
    Answered,  // a reply that answers the request: the values of a read, the echo of a write
    Exception, // the module refused it with an exception code
    TimedOut,  // no reply, or no complete one, within the time-out, on every attempt
    BadFrame,  // a reply came but does not answer the request (CRC, length, station, function)
    PortGone,  // the port vanished, would take no bytes or could not be opened
    NotSent,   // the request never went out (a line never silent, a run stopped before it)
};

// Short word for logs, CSV and status: ok, exception, time-out, bad-frame, port-gone, not-sent.
QString outcomeWord(RequestOutcome outcome);
