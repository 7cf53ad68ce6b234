// Splitting a delivery into frames: a delivery built of complete frames (read replies, write
// echoes, exceptions) splits back into exactly those frames; any delivery that splits at all
// is the exact sequence of its frames, each as long as its header says and with a good CRC.
#include "device/framesplit.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"

namespace {

void appendCrc(ByteFrame& frame) {
    const auto n = frame.size();
    frame.resize(n + 2);
    GetCRC(frame, static_cast<std::int16_t>(n), frame[n], frame[n + 1]);
}

// One good frame of a kind the console meets on the line.
ByteFrame goodFrame(FuzzInput& in) {
    const std::uint8_t kind = in.byte();
    const std::uint8_t station = in.byte();
    ByteFrame frame;
    switch (kind % 4) {
    case 0: { // read reply
        const std::size_t count = kind & 0x80 ? in.byte() : 2 * in.intIn(0, 8);
        frame = {station, 0x03, static_cast<std::uint8_t>(count)};
        const auto data = in.bytes(count);
        frame.insert(frame.end(), data.begin(), data.end());
        frame.resize(3 + count, 0);
        break;
    }
    case 1: // write echo
    case 2: {
        frame = {station, static_cast<std::uint8_t>(kind % 4 == 1 ? 0x06 : 0x10)};
        const auto data = in.bytes(4);
        frame.insert(frame.end(), data.begin(), data.end());
        frame.resize(6, 0);
        break;
    }
    default: // exception
        frame = {station, static_cast<std::uint8_t>(in.byte() | 0x80), in.byte()};
        break;
    }
    appendCrc(frame);
    return frame;
}

void checkSplit(const ByteFrame& delivery) {
    const auto frames = splitFrames(delivery);
    if (!frames)
        return;
    FUZZ_CHECK(!frames->empty());
    ByteFrame joined;
    for (const auto& frame : *frames) {
        FUZZ_CHECK(frameLengthAt(frame, 0) == frame.size());
        FUZZ_CHECK(CheckCRC(frame, static_cast<std::int16_t>(frame.size())));
        joined.insert(joined.end(), frame.begin(), frame.end());
    }
    FUZZ_CHECK(joined == delivery);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    if (mode & 1) { // any bytes
        const ByteFrame delivery = in.rest();
        checkSplit(delivery);
        for (std::size_t at = 0; at <= delivery.size(); ++at)
            if (const auto length = frameLengthAt(delivery, at))
                FUZZ_CHECK(*length >= 5 && *length <= 260);
        return 0;
    }
    std::vector<ByteFrame> frames;
    ByteFrame delivery;
    while (!in.empty() && frames.size() < 32) {
        frames.push_back(goodFrame(in));
        delivery.insert(delivery.end(), frames.back().begin(), frames.back().end());
    }
    const auto split = splitFrames(delivery);
    if (frames.empty())
        FUZZ_CHECK(!split);
    else
        FUZZ_CHECK(split && *split == frames);
    // The same delivery cut short, or with a byte more, is not a sequence of frames.
    if (!delivery.empty()) {
        const std::size_t cut = (mode >> 1) % delivery.size();
        ByteFrame shorter(delivery.begin(), delivery.begin() + static_cast<std::ptrdiff_t>(cut));
        checkSplit(shorter);
        // A cut inside the last frame leaves it incomplete.
        const std::size_t lastStart = delivery.size() - frames.back().size();
        if (cut > lastStart)
            FUZZ_CHECK(!splitFrames(shorter));
        ByteFrame longer = delivery;
        longer.push_back(mode);
        FUZZ_CHECK(!splitFrames(longer));
    }
    return 0;
}
