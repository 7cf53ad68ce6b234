#pragma once

#include "sim/simbus.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Serves the modules of a SimBus as an RTU-over-TCP device server on 127.0.0.1: the same RTU
// frames, CRC included, on a TCP stream. Like a device server, its serial side keeps the line
// settings it was given, so a module that moves to another rate stops answering here. A reply
// goes out whole once the request and the reply would have crossed the serial line.
class SimTcpServer {
public:
    SimTcpServer(SimBus& bus, SimModule::Line serialLine, bool verbose);
    ~SimTcpServer();
    SimTcpServer(const SimTcpServer&) = delete;
    SimTcpServer& operator=(const SimTcpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). Gives the reason on failure.
    std::optional<std::string> listen(int port);
    int port() const { return m_port; }
    // Serves until `stopFd` becomes readable or the port vanishes (connections are closed).
    void run(int stopFd);

private:
    struct Client {
        int fd = -1;
        ByteFrame input;
        double lastInputMs = 0;
        double busyUntilMs = 0; // the serial line is carrying this client's request and reply
        std::deque<std::pair<double, ByteFrame>> output; // due time, bytes
    };
    void log(const std::string& text) const;
    void accept();
    bool readFrom(Client& client);
    void takeFrames(Client& client, bool gapPassed);
    void answer(Client& client, const ByteFrame& frame);
    void sendDue(Client& client);
    void closeAll();

    SimBus& m_bus;
    SimModule::Line m_serialLine;
    bool m_verbose;
    int m_listener = -1;
    int m_port = 0;
    std::vector<Client> m_clients;
    std::optional<double> m_vanishFrom;
};
