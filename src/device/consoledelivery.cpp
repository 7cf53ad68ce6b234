#include "device/consoledelivery.h"

#include "device/framesplit.h"

#include <cstdint>

ConsoleDelivery readDelivery(const ByteFrame& bytes, const std::optional<OutstandingRead>& read) {
    ConsoleDelivery delivery;
    if (bytes.size() <= std::size_t(INT16_MAX) && CheckCRC(bytes, std::int16_t(bytes.size())))
        delivery.frames.push_back(bytes);
    else if (auto split = splitFrames(bytes))
        delivery.frames = std::move(*split);
    if (!read)
        return delivery;
    for (std::size_t i = delivery.frames.size(); i-- > 0;) {
        if (answersRead(*read, delivery.frames[i])) {
            delivery.answer = i;
            break;
        }
    }
    return delivery;
}
