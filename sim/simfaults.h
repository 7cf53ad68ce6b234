#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Misbehaviour the simulated module shows on request. Every fault holds for every request
// the module hears until it is cleared; all are off by default.
struct SimFaults {
    // Byte sent alone by `stray`, and the filler of `garbage`.
    static constexpr std::uint8_t kStrayByte = 0xFF;
    static constexpr std::uint8_t kGarbageByte = 0xA5;

    bool silent = false;                   // hears nothing, answers nothing
    bool badCrc = false;                   // reply with its CRC low byte inverted
    std::optional<std::uint8_t> exception; // refuses every request with this exception code
    std::optional<int> splitMs;            // pause of this many ms after the reply's first half
    std::optional<int> garbage;            // this many filler bytes after the reply
    std::optional<int> flood;              // this many noise bytes (0, 1, 2, ...) instead
    bool stray = false;                    // one stray byte instead of the reply
    std::optional<int> slowMs;             // answer time in ms instead of the module's own
    std::optional<int> vanishAfter;        // the port goes away after this many requests
    std::optional<int> missing;            // a register the map lacks, as on another device
    // Writes that reach this register (function 06, or 10 over it) are refused with this
    // exception code; reads are answered.
    struct RefusedWrite {
        std::uint16_t reg;
        std::uint8_t code;
    };
    std::optional<RefusedWrite> refusedWrite;

    // Turns on one fault written "NAME[:ARG]": silent, bad-crc, exception[:CODE] (4 by
    // default), split:MS, garbage[:N] (3 by default), flood:N, stray, slow:MS, vanish:N,
    // missing:REG, refuse-write:REG[:CODE] (4 by default).
    // Gives nullopt when applied, otherwise why not (unknown name, missing or bad argument).
    std::optional<std::string> apply(std::string_view fault);
};
