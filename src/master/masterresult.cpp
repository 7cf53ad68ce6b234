/*
 * Turns the result of a request into one line of text for the user. The outcome picks the wording,
 * and the exception's name, the detail or an excerpt of the reply bytes fills it in; the values
 * read play no part.
 */
#include "master/masterresult.h"

#include "modbus/hexexcerpt.h"

QString exceptionName(std::uint8_t code) {
    switch (code) {
    case 0x01:
        return "illegal function";
    case 0x02:
        return "illegal data address";
    case 0x03:
        return "illegal data value";
    case 0x04:
        return "server device failure";
    case 0x05:
        return "acknowledge";
    case 0x06:
        return "server device busy";
    case 0x08:
        return "memory parity error";
    case 0x0A:
        return "gateway path unavailable";
    case 0x0B:
        return "gateway target device failed to respond";
    // Codes without a case, such as 0x07 and 0x09, end here; describe still prints their number.
    default:
        return "unknown exception";
    }
}

QString describe(const MasterResult& result) {
    switch (result.outcome) {
    case RequestOutcome::Answered:
        return "ok";
    case RequestOutcome::Exception:
        return QString("exception %1 (%2)")
            .arg(result.exceptionCode)
            .arg(exceptionName(result.exceptionCode));
    case RequestOutcome::TimedOut: {
        // One attempt or none gives the plain text; 3 give "time-out after 3 attempts". A detail
        // follows after a colon.
        const QString text = result.attempts > 1
                                 ? QString("time-out after %1 attempts").arg(result.attempts)
                                 : QString("time-out");
        return result.detail.isEmpty() ? text : text + ": " + result.detail;
    }
    case RequestOutcome::BadFrame:
        return "bad frame: " + result.detail + " (" +
               QString::fromStdString(hexExcerpt(result.reply)) + ")";
    case RequestOutcome::PortGone:
        return "port gone: " + result.detail;
    case RequestOutcome::NotSent:
        return "not sent: " + result.detail;
    }
    // An outcome with no case above gives an empty string.
    return {};
}
