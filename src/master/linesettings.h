#pragma once

// Line settings of a serial line: rate in bit/s, stop bits and parity, 8 data bits always.
struct LineSettings {
    enum class StopBits { One, OneAndHalf, Two };
    enum class Parity { None, Odd, Even };

    int baud = 9600;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;

    // Start bit, 8 data bits, parity bit, stop bits.
    double bitsPerChar() const {
        const double stop = stopBits == StopBits::One          ? 1.0
                            : stopBits == StopBits::OneAndHalf ? 1.5
                                                               : 2.0;
        return 9.0 + (parity == Parity::None ? 0.0 : 1.0) + stop;
    }
    double charMs() const { return bitsPerChar() * 1000.0 / baud; }
    // Time `bytes` characters take on the line.
    double lineMs(int bytes) const { return bytes * charMs(); }
    bool operator==(const LineSettings&) const = default;
};
