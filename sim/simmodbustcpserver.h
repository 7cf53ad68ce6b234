#pragma once

#include "sim/simtcpserver.h"

// Serves the modules of a SimBus as a Modbus TCP gateway on 127.0.0.1: each request is an MBAP
// ADU whose unit id picks the station on the gateway's serial line, which carries the request
// as an RTU frame; the module's reply goes back as an ADU of the same transaction and unit. A
// unit the line does not hold is answered at once with exception 0x0B (gateway target device
// failed to respond), as gateways do; unit 0 is the line's broadcast address. A module that
// does not answer, or whose reply fails its CRC, gets no answer here either, so time-outs stay
// those of the line. A header out of step (protocol id other than 0, bad length) drops what
// the connection sent.
class SimModbusTcpServer final : public SimTcpServer {
public:
    using SimTcpServer::SimTcpServer;

protected:
    std::string scheme() const override { return "modbus-tcp"; }
    void takeFrames(Client& client, bool gapPassed) override;
};
