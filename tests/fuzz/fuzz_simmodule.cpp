// The simulated module's request handling: any frames (most given a good CRC so that they get
// past the frame test), at any master settings, with any faults, and the fault parser on any
// text. A reply answers its request by the protocol's rules, the module's state stays
// within what its registers accept, and reply bytes leave in order.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "modbus/framebytes.h"
#include "sim/simfaults.h"
#include "sim/simmodule.h"

#include <string>

namespace {

// Indexed by the master byte modulo the table's size.
constexpr std::array<long, 6> masterRates{9600, 19200, 300, 115200, 43000, 57600};
// Serves both as the pool for requests and as the list checkState reads back, so an address added
// here must be one that readRegister answers.
constexpr std::array<std::uint16_t, 16> registers{SimModule::RegStationAddress,
                                                  SimModule::RegLineSpeed,
                                                  SimModule::RegBoardTemp,
                                                  SimModule::RegStopBits,
                                                  SimModule::RegParity,
                                                  SimModule::RegRandomId,
                                                  SimModule::RegTempCh1,
                                                  SimModule::RegTempCh2,
                                                  SimModule::RegSettingMode,
                                                  SimModule::RegOffsetCh1,
                                                  SimModule::RegOffsetCh2,
                                                  SimModule::RegSensorTypeCh1,
                                                  SimModule::RegSensorTypeCh2,
                                                  0x0000,
                                                  0x0002,
                                                  0x0004};

// A request: either a well-formed one of function 03, 06 or 16 on a register of the map (or
// near it), or raw bytes.
ByteFrame makeRequest(FuzzInput& in, const SimModule& module) {
    // Bits 0 to 2 choose the form, bits 4 and 5 the address and bit 6 whether the CRC is left off.
    const std::uint8_t shape = in.byte();
    // 0x00 gives address 0, 0x10 any byte, and the other two patterns the address the module has
    // at this moment, so that about half the requests or more reach it.
    const std::uint8_t address = (shape & 0x30) == 0x00 ? 0
                                 : (shape & 0x30) == 0x10
                                     ? in.byte()
                                     : static_cast<std::uint8_t>(module.stationAddress());
    ByteFrame frame;
    // Bytes below 0xF0 spread evenly over the 16 table entries; the rest draw any 16-bit address.
    const auto reg = [&] {
        const std::uint8_t r = in.byte();
        return r < 0xF0 ? registers[r % registers.size()] : in.u16();
    };
    switch (shape & 0x07) {
    case 0:
    case 1:
        frame = {address, 0x03};
        putWord(frame, reg());
        // Mostly a count of 1 to 6; otherwise any 16-bit count, zero and far too large ones
        // included.
        putWord(frame, static_cast<std::uint16_t>(in.byte() < 0xF0 ? in.intIn(1, 6) : in.u16()));
        break;
    case 2:
    case 3:
        frame = {address, 0x06};
        putWord(frame, reg());
        // Small values lie around the edges of what a register may accept; -3 goes out as 65533.
        putWord(frame, static_cast<std::uint16_t>(in.flag() ? in.intIn(-3, 12) : in.u16()));
        break;
    case 4: {
        frame = {address, 0x10};
        putWord(frame, reg());
        const int count = in.intIn(0, 3);
        putWord(frame, static_cast<std::uint16_t>(count));
        // The byte count may disagree with the register count, while the data that follows keeps
        // to the register count.
        frame.push_back(static_cast<std::uint8_t>(in.flag() ? 2 * count : in.byte()));
        for (int i = 0; i < count; ++i)
            putWord(frame, static_cast<std::uint16_t>(in.flag() ? in.intIn(-3, 12) : in.u16()));
        break;
    }
    // Forms 5 to 7 are raw bytes, possibly none, and fewer than asked for near the end of the
    // input.
    default:
        frame = in.bytes(in.intIn(0, 40));
        break;
    }
    if ((shape & 0x40) == 0) // most requests get their CRC
        appendCrc(frame);
    return frame;
}

// Each bit of the mask switches one fault, so several can be active together; checkReply has to
// know which of them wins.
void setFaults(FuzzInput& in, SimFaults& faults) {
    const std::uint16_t mask = in.u16();
    // Starts from no faults, so none of an earlier round stays on.
    faults = SimFaults{};
    faults.silent = mask & 0x001;
    faults.badCrc = mask & 0x002;
    if (mask & 0x004)
        faults.exception = static_cast<std::uint8_t>(in.intIn(1, 255));
    if (mask & 0x008)
        faults.splitMs = in.intIn(0, 1000);
    if (mask & 0x010)
        faults.garbage = in.intIn(1, 64);
    if (mask & 0x020)
        faults.flood = in.intIn(1, 4096);
    faults.stray = mask & 0x040;
    if (mask & 0x080)
        faults.slowMs = in.intIn(0, 2000);
    if (mask & 0x100)
        faults.vanishAfter = in.intIn(0, 8);
}

void checkState(const SimModule& module) {
    const auto line = module.line();
    FUZZ_CHECK(line.speedIndex >= 0 && line.speedIndex <= 11 && line.speedIndex != 8);
    FUZZ_CHECK(line.stopBits >= 0 && line.stopBits <= 2 && line.parity >= 0 && line.parity <= 2);
    FUZZ_CHECK(module.stationAddress() >= 1 && module.stationAddress() <= 247);
    // Every register but the setting-mode command holds a value it accepts.
    for (const std::uint16_t r : registers) {
        const auto value = module.readRegister(r);
        FUZZ_CHECK(value.has_value());
        // Where acceptsWrite gives no answer there is nothing to compare, and having a value is
        // enough.
        const auto accepts = SimModule::acceptsWrite(r, *value);
        if (accepts && r != SimModule::RegSettingMode)
            FUZZ_CHECK(*accepts);
    }
}

// Called for a request the module has heard. The faults are peeled off in order: a stray byte or a
// flood replaces the whole reply, garbage follows the frame, and a bad CRC is undone before the
// frame itself is judged. The copy in before holds the registers as they were when the request
// came.
void checkReply(const ByteFrame& request, const SimModule::Reply& reply, const SimFaults& faults,
                const SimModule& before) {
    const ByteFrame& bytes = reply.bytes;
    FUZZ_CHECK(!bytes.empty());
    // Each byte must finish strictly later than the one before it, across a split or garbage as
    // well.
    for (std::size_t i = 1; i < bytes.size(); ++i)
        FUZZ_CHECK(reply.byteDoneMs(i) > reply.byteDoneMs(i - 1));
    FUZZ_CHECK(reply.byteDoneMs(0) >= reply.answerMs);
    if (faults.stray) {
        FUZZ_CHECK(bytes == ByteFrame{SimFaults::kStrayByte});
        return;
    }
    // A flood is judged by its length alone, whatever other faults are set beside it.
    if (faults.flood) {
        FUZZ_CHECK(bytes.size() == static_cast<std::size_t>(*faults.flood));
        return;
    }
    std::size_t length = bytes.size();
    if (faults.garbage) {
        length -= static_cast<std::size_t>(*faults.garbage);
        for (std::size_t i = length; i < bytes.size(); ++i)
            FUZZ_CHECK(bytes[i] == SimFaults::kGarbageByte);
    }
    ByteFrame frame(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    // The bad CRC is expected to be the right one with its first byte inverted. Inverting it again
    // restores it, so the check below also proves that nothing else was altered.
    if (faults.badCrc)
        frame[length - 2] ^= 0xFF;
    FUZZ_CHECK(CheckCRC(frame, static_cast<std::int16_t>(length)));
    // A request to address 0 is answered with address 0, not with the module's own.
    FUZZ_CHECK(frame[0] == request[0]);
    const std::uint8_t function = request[1];
    // An exception is address, function with the top bit set, code and two CRC bytes. A code set
    // by the fault must come back unchanged; without one the module may use just 1 to 3.
    if (frame[1] == (function | 0x80)) {
        FUZZ_CHECK(length == 5);
        if (faults.exception)
            FUZZ_CHECK(frame[2] == *faults.exception);
        else
            FUZZ_CHECK(frame[2] >= 1 && frame[2] <= 3);
        return;
    }
    FUZZ_CHECK(!faults.exception && frame[1] == function);
    // Two registers asked give a byte count of 4 and a length of 9. Each value is compared high
    // byte first.
    if (function == 0x03) {
        const std::size_t count = request[4] * 256u + request[5];
        FUZZ_CHECK(frame[2] == 2 * count && length == 5 + 2 * count);
        const std::uint16_t first = static_cast<std::uint16_t>(request[2] * 256 + request[3]);
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = before.readRegister(static_cast<std::uint16_t>(first + i));
            FUZZ_CHECK(value && frame[3 + 2 * i] == (*value >> 8) &&
                       frame[4 + 2 * i] == (*value & 0xFF));
        }
    } else if (function == 0x06) {
        // A single write is answered by its own first six bytes and a new CRC.
        FUZZ_CHECK(length == 8 && ByteFrame(frame.begin(), frame.begin() + 6) ==
                                      ByteFrame(request.begin(), request.begin() + 6));
    } else {
        FUZZ_CHECK(function == 0x10 && length == 8);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    if (in.byte() == 0xFF) { // the fault parser, as mk64d-sim's --fault reads its argument
        SimFaults faults;
        const std::string text(in.restText());
        const auto error = faults.apply(text);
        // rfind from position 0 tests for a prefix: a refused text must be explained by one of
        // these two openings.
        FUZZ_CHECK(!error || error->rfind("fault ", 0) == 0 ||
                   error->rfind("unknown fault ", 0) == 0);
        return 0;
    }

    // One module lives through all the rounds, so writes and a vanishing carry over to later
    // requests.
    SimModule module(0x1234);
    setFaults(in, module.faults());
    int rounds = 0;
    // The cap bounds the time a long input can take.
    while (!in.empty() && ++rounds <= 64) {
        if (in.byte() < 0x10) // now and then other faults from here on
            setFaults(in, module.faults());
        const std::uint8_t master = in.byte();
        // Bit 7 decides whether the second setting is given, bits 5 and 6 then hold it. 0xC5 gives
        // index 197 % 6 = 5, which is 57600, and the value 2.
        const SimModule::Master settings{masterRates[master % masterRates.size()],
                                         master & 0x80 ? std::optional<int>(master >> 5 & 3)
                                                       : std::nullopt};
        const ByteFrame request = makeRequest(in, module);

        // Nine bytes surround the data of function 16: address, function, two for the register,
        // two for the count, one byte count and the CRC. With three registers and a byte count of
        // 6 that makes 15.
        if (const auto length = SimModule::requestLength(request)) {
            FUZZ_CHECK(request.size() >= 2);
            if (request[1] == 0x10)
                FUZZ_CHECK(request.size() >= 7 && *length == 9u + request[6]);
            else
                FUZZ_CHECK(*length == 8 && (request[1] == 0x03 || request[1] == 0x06));
        }

        // Taken before receive, because the request may change the address, line settings and
        // registers by which it has to be judged.
        const SimModule before = module;
        const bool wasVanished = module.vanished();
        const auto reply = module.receive(request, settings);
        const SimFaults& faults = module.faults();
        const bool addressed =
            request.size() >= 4 && (request[0] == 0 || request[0] == before.stationAddress());
        // The length limit stands before the CRC test, which takes the length as a 16-bit number.
        const bool heard = !wasVanished && before.hears(settings) && addressed &&
                           request.size() <= 256 &&
                           CheckCRC(request, static_cast<std::int16_t>(request.size()));
        // A silent module still counts a request it heard; one it didn't hear is neither counted
        // nor answered, not even with an exception.
        FUZZ_CHECK(module.requestsHeard() == before.requestsHeard() + (heard ? 1 : 0));
        FUZZ_CHECK(reply.has_value() == (heard && !faults.silent));
        if (reply)
            checkReply(request, *reply, faults, before);
        // Checked after unheard and refused requests too, since those must not leave a bad state
        // either.
        checkState(module);
    }
    return 0;
}
