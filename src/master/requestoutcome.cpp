/*
 * Maps each request outcome to its fixed short word.
 */
#include "master/requestoutcome.h"

QString outcomeWord(RequestOutcome outcome) {
    switch (outcome) {
    case RequestOutcome::Answered:
        return "ok";
    case RequestOutcome::Exception:
        return "exception";
    case RequestOutcome::TimedOut:
        return "time-out";
    case RequestOutcome::BadFrame:
        return "bad-frame";
    case RequestOutcome::PortGone:
        return "port-gone";
    case RequestOutcome::NotSent:
        return "not-sent";
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn of an
    // outcome not handled above.
    return "unknown";
}
