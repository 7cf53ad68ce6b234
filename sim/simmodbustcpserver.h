#pragma once

#include "sim/simtcpserver.h"

// Serves the modules of a SimBus as a Modbus TCP gateway on 127.0.0.1: each request is an MBAP
// ADU whose unit id picks the station on the gateway's serial line, which carries the request
// as an RTU frame; the module's reply goes back as an ADU of the same transaction and unit.
// Unit 0 is the line's broadcast: every module carries it out and the gateway answers nothing,
// as a broadcast gets no reply on Modbus. Without a time-out, a unit the line does not hold is
// answered at once with exception 0x0B (gateway target device failed to respond), and a module
// that does not answer, or whose reply fails its CRC, gets no answer here either, so time-outs
// stay those of the line. With a time-out (`timeoutMs` > 0) the gateway, like most, waits that
// long after the request has crossed its line for any unit, held or not, and answers 0x0B when
// no good reply began in time. A header out of step (protocol id other than 0, bad length)
// drops what the connection sent.
class SimModbusTcpServer final : public SimTcpServer {
public:
    SimModbusTcpServer(SimBus& bus, SimModule::Line serialLine, bool verbose, int timeoutMs = 0)
        : SimTcpServer(bus, serialLine, verbose), m_timeoutMs(timeoutMs) {}

protected:
    std::string scheme() const override { return "modbus-tcp"; }
    void takeFrames(Client& client, bool gapPassed) override;

private:
    int m_timeoutMs;
};
