#include "master/transport.h"

#include "platform/precisetimer.h"

QString Transport::badReplyHint(const ByteFrame&) const {
    return {};
}

void Transport::tellArrival() {
    if (m_arrivalClock)
        m_arrivedAtUs = m_arrivalClock->nowUs();
    emit bytesArrived();
}
