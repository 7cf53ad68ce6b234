/*
 * Plays a serial port library in memory: ports live in a map and time is read from the clock given
 * at construction, so no call here sleeps. A write hands the whole request to the port's module at
 * once, works out from the baud rate and character length when each byte would cross the line, and
 * queues the reply bytes in onLine with those times. The sio_ calls first run settle, mostly
 * through usable, which moves bytes now due into the input queue that sio_read empties. Requests
 * and replies are also kept in m_line, which masterFrames searches.
 */
#include "sim/simseriallibrary.h"

#include "serial/global.h"

#include <algorithm>
#include <cmath>

namespace {

// The channel's parity index of a mode word (0 none, 1 odd, 2 even); -1 for no known parity.
int parityOfMode(int mode) {
    const std::optional<ModeWord> word = decodeModeWord(mode);
    return word ? static_cast<int>(word->parity) : -1;
}

// Time one character takes from the master, in ms: at 9600 baud, 10 bits take 1.04 ms. A mode word
// that cannot be decoded counts as 10 bits. The baud rate must not be 0.
double masterCharMs(int mode, long baud) {
    const std::optional<ModeWord> word = decodeModeWord(mode);
    const int bits = word ? word->charBits() : 10;
    return bits * 1000.0 / static_cast<double>(baud);
}

// First whole millisecond at or after `ms` (a tiny margin absorbs rounding of exact sums).
std::int64_t wholeMsAtOrAfter(double ms) {
    // 5.2 becomes 6, while 5.0000001 stays 5 instead of costing a byte a whole extra millisecond.
    return static_cast<std::int64_t>(std::ceil(ms - 1e-6));
}

} // namespace

SimSerialLibrary::SimSerialLibrary(const Clock& clock)
    : m_clock(clock), m_startTick(clock.tickCount()) {}

SimSerialLibrary::~SimSerialLibrary() = default;

// 0 stands for an unknown code; sio_ioctl relies on that to reject it.
long SimSerialLibrary::rateOfCode(int speedCode) {
    return RateOfSpeedCode(speedCode).value_or(0);
}

// Milliseconds since construction. The times in Port and LineFrame are on this scale, and so is
// the one given to inject.
std::int64_t SimSerialLibrary::nowMs() const {
    return ticksBetween(m_startTick, m_clock.tickCount());
}

// Starts the port afresh: open state, queued bytes and refusals of an earlier attachment are
// dropped, while m_line keeps its frames. The port owns the module, so the reference dies when the
// port is attached again or detached.
SimModule& SimSerialLibrary::attachModule(int port) {
    Port& p = m_ports[port];
    p = Port{};
    p.module = std::make_unique<SimModule>();
    return *p.module;
}

// The port exists and can be opened and written to, but with no module nothing answers.
void SimSerialLibrary::attachEmpty(int port) {
    m_ports[port] = Port{};
}

void SimSerialLibrary::detach(int port) {
    m_ports.erase(port);
}

SimModule* SimSerialLibrary::module(int port) {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.module.get();
}

// Does nothing for an unknown port, so attach first; attaching again also clears the refusals.
void SimSerialLibrary::setRefused(int port, Routine routine, bool refused) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    if (refused)
        it->second.refused.insert(routine);
    else
        it->second.refused.erase(routine);
}

std::vector<SimSerialLibrary::LineFrame> SimSerialLibrary::masterFrames(int port) const {
    std::vector<LineFrame> frames;
    for (const LineFrame& frame : m_line)
        if (frame.port == port && frame.fromMaster)
            frames.push_back(frame);
    return frames;
}

bool SimSerialLibrary::isOpen(int port) const {
    const auto it = m_ports.find(port);
    return it != m_ports.end() && it->second.open;
}

int SimSerialLibrary::mode(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? -1 : it->second.mode;
}

int SimSerialLibrary::flowMask(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? -1 : it->second.flow;
}

int SimSerialLibrary::dtr(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? -1 : it->second.dtr;
}

int SimSerialLibrary::rts(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? -1 : it->second.rts;
}

// Without goneAt, the module vanished with no write here to set a departure time, so the port is
// gone at once. Callers should settle first: a last reply still in onLine would leave the input
// queue looking empty.
bool SimSerialLibrary::gone(const Port& p) const {
    if (!p.module || !p.module->vanished())
        return false;
    // Goes once its last reply has arrived and been read (or lost to a closed port).
    return !p.goneAt || (static_cast<double>(nowMs()) >= *p.goneAt && p.input.empty());
}

// Relies on onLine being sorted by readyMs, since it stops at the first byte not yet due. Bytes
// are judged by the port's settings at the time of this call, so it has to run before those
// settings or the open state change.
void SimSerialLibrary::settle(Port& p) {
    const std::int64_t now = nowMs();
    const long baud = rateOfCode(p.speedCode);
    const int parity = parityOfMode(p.mode);
    while (!p.onLine.empty() && p.onLine.front().readyMs <= now) {
        const Incoming& byte = p.onLine.front();
        if (p.open && (byte.anySettings || (byte.baud == baud && byte.parity == parity))) {
            if (p.input.size() < static_cast<std::size_t>(InputQueueBytes))
                p.input.push_back({byte.readyMs, byte.value});
            else
                ++p.dropped; // the queue is full, as a driver's
        }
        // Bytes that met a closed port or other settings leave the line here too, without counting
        // as dropped.
        p.onLine.pop_front();
    }
}

std::uint64_t SimSerialLibrary::dropped(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? 0 : it->second.dropped;
}

// The whole block becomes due at one moment. With bytes waiting for 10 and 20, a block for 10
// lands between them; a time already past is delivered at the next settle.
void SimSerialLibrary::inject(int port, std::int64_t atMs, const ByteFrame& bytes) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    Port& p = it->second;
    // In time order among what is travelling; after bytes due at the same ms.
    const auto at =
        std::upper_bound(p.onLine.begin(), p.onLine.end(), atMs,
                         [](std::int64_t ms, const Incoming& byte) { return ms < byte.readyMs; });
    std::vector<Incoming> block;
    block.reserve(bytes.size());
    // Baud rate and parity stay 0 because anySettings makes settle skip comparing them.
    for (const std::uint8_t value : bytes)
        block.push_back({atMs, value, 0, 0, true});
    p.onLine.insert(at, block.begin(), block.end());
}

// How long ago the byte last taken by sio_read became ready, not how long ago it was read.
std::uint32_t SimSerialLibrary::lastReadAgeMs(int port) const {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return 0;
    return static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, nowMs() - it->second.lastReadReadyMs));
}

// Common entry check of the sio_ calls except sio_close. It settles before testing for a vanished
// port, so that a reply just due is still readable. The order decides which error wins: a vanished
// port reports Gone even if closed or refused. `error` is written only on failure.
SimSerialLibrary::Port* SimSerialLibrary::usable(int port, Routine routine, bool mustBeOpen,
                                                 SerialResult& error) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end()) {
        error = SerialResult::BadPort;
        return nullptr;
    }
    Port& p = it->second;
    settle(p);
    if (gone(p)) {
        error = SerialResult::Gone;
        return nullptr;
    }
    if (mustBeOpen && !p.open) {
        error = SerialResult::BadPort;
        return nullptr;
    }
    if (p.refused.count(routine)) {
        error = SerialResult::Refused;
        return nullptr;
    }
    return &p;
}

SerialResult SimSerialLibrary::sio_open(int port) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Open, false, error);
    if (!p)
        return error;
    if (p->open)
        return SerialResult::Refused; // held already
    // Rate and mode go back to defaults on each open, but flow control, DTR, RTS and the write
    // timeout keep their earlier values.
    p->open = true;
    p->speedCode = 12;
    p->mode = BIT_8 | P_NONE | STOP_1;
    p->input.clear();
    return SerialResult::Ok;
}

// Does without usable so that a vanished port can still be closed. Settling first lets bytes
// already due be discarded with the input queue; those due later stay on the line and are lost if
// the port is still closed when they are settled.
SerialResult SimSerialLibrary::sio_close(int port) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return SerialResult::BadPort;
    Port& p = it->second;
    settle(p);
    if (p.refused.count(Routine::Close))
        return SerialResult::Refused;
    if (!p.open)
        return SerialResult::BadPort;
    p.open = false;
    p.input.clear();
    return SerialResult::Ok;
}

SerialResult SimSerialLibrary::sio_ioctl(int port, int speedCode, int mode) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Ioctl, true, error);
    if (!p)
        return error;
    // Both values are checked before either is stored, so a rejected call leaves the settings as
    // they were.
    if (rateOfCode(speedCode) == 0 || !decodeModeWord(mode))
        return SerialResult::BadParameter;
    p->speedCode = speedCode;
    p->mode = mode;
    return SerialResult::Ok;
}

SerialResult SimSerialLibrary::sio_flowctrl(int port, int mode) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::FlowCtrl, true, error);
    if (!p)
        return error;
    if (!flowMaskValid(mode))
        return SerialResult::BadParameter;
    p->flow = mode;
    return SerialResult::Ok;
}

SerialResult SimSerialLibrary::sio_DTR(int port, int mode) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Dtr, true, error);
    if (!p)
        return error;
    p->dtr = mode;
    return SerialResult::Ok;
}

SerialResult SimSerialLibrary::sio_RTS(int port, int mode) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Rts, true, error);
    if (!p)
        return error;
    p->rts = mode;
    return SerialResult::Ok;
}

long SimSerialLibrary::sio_getbaud(int port) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::GetBaud, true, error);
    if (!p)
        return countOf(error);
    return rateOfCode(p->speedCode);
}

SerialResult SimSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::SetWriteTimeouts, true, error);
    if (!p)
        return error;
    // Only stored and copied into the request's LineFrame; sio_write does not wait on it.
    p->writeTimeoutMs = totalTimeoutMs;
    return SerialResult::Ok;
}

SerialResult SimSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::GetWriteTimeouts, true, error);
    if (!p)
        return error;
    totalTimeoutMs = p->writeTimeoutMs;
    return SerialResult::Ok;
}

// Asks neither for an open port nor for one that is not refused or vanished; an unknown port
// simply has 0 bytes.
int SimSerialLibrary::pending(int port) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return 0;
    settle(it->second);
    return static_cast<int>(it->second.input.size());
}

// Returns at once with what has arrived, up to `length`, or 0 if nothing has. Taking the last byte
// of a vanished module's reply lets the next call find the port gone.
int SimSerialLibrary::sio_read(int port, char* buffer, int length) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Read, true, error);
    if (!p)
        return countOf(error);
    int count = 0;
    while (count < length && !p->input.empty()) {
        buffer[count++] = static_cast<char>(p->input.front().value);
        p->lastReadReadyMs = p->input.front().readyMs;
        p->input.pop_front();
    }
    return count;
}

int SimSerialLibrary::sio_write(int port, const char* buffer, int length) {
    SerialResult error = SerialResult::Ok;
    Port* p = usable(port, Routine::Write, true, error);
    if (!p)
        return countOf(error);
    if (length <= 0)
        return 0;

    const std::int64_t now = nowMs();
    const long baud = rateOfCode(p->speedCode);
    LineFrame request;
    request.port = port;
    request.bytes.assign(reinterpret_cast<const std::uint8_t*>(buffer),
                         reinterpret_cast<const std::uint8_t*>(buffer) + length);
    request.calledAtMs = now;
    // Writes queue behind each other. Eight 10-bit characters at 9600 take 8.33 ms: written at 100
    // they end at 108.33, and a second write at 103 starts only then.
    request.startMs = std::max(static_cast<double>(now), p->masterFreeAt);
    request.endMs = request.startMs + length * masterCharMs(p->mode, baud);
    request.baud = baud;
    request.mode = p->mode;
    request.writeTimeoutMs = p->writeTimeoutMs;
    p->masterFreeAt = request.endMs;

    std::optional<SimModule::Reply> reply;
    // A half-duplex module does not hear while it is still answering.
    const bool eightBits = (p->mode & DATA_BITS_MASK) == BIT_8;
    // The module is run now, although its reply is dated later. Other than 8 data bits, or a
    // request starting before the last reply has ended, never reaches it; the request is still
    // logged and its full length returned.
    if (p->module && eightBits && request.startMs >= p->moduleFreeAt) {
        // The count is compared because a request may be heard and yet get no reply.
        const int heardBefore = p->module->requestsHeard();
        reply = p->module->receive(request.bytes, {baud, parityOfMode(p->mode)});
        request.heard = p->module->requestsHeard() > heardBefore;
    }
    m_line.push_back(request);

    if (reply && !reply->bytes.empty()) {
        LineFrame answer;
        answer.port = port;
        answer.fromMaster = false;
        answer.bytes = reply->bytes;
        answer.startMs = request.endMs + reply->answerMs;
        answer.endMs = request.endMs + reply->byteDoneMs(reply->bytes.size() - 1);
        answer.baud = reply->line.baud();
        for (std::size_t i = 0; i < reply->bytes.size(); ++i) {
            // Reply times count from the end of the request. If that ends at 108.33 and a byte is
            // done 6.2 ms later, at 114.53, it is readable from 115.
            const Incoming byte{wholeMsAtOrAfter(request.endMs + reply->byteDoneMs(i)),
                                reply->bytes[i], reply->line.baud(), reply->line.parity};
            // Behind anything injected to arrive later, it keeps the time order.
            const auto at = std::upper_bound(
                p->onLine.begin(), p->onLine.end(), byte.readyMs,
                [](std::int64_t ms, const Incoming& other) { return ms < other.readyMs; });
            // Bytes due in the same millisecond must keep their sending order: at 115200 baud a
            // 10-bit character takes 0.087 ms, so about eleven share one. upper_bound puts each
            // after its equals.
            p->onLine.insert(at, byte);
        }
        p->moduleFreeAt = answer.endMs;
        m_line.push_back(answer);
    }
    // Set once, so that another write before the port goes cannot move its departure. With no
    // reply the port may go as soon as the request has left the line.
    if (p->module && p->module->vanished() && !p->goneAt)
        p->goneAt = reply ? p->moduleFreeAt : request.endMs;
    return length;
}
