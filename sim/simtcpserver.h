#pragma once

#include "sim/simbus.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Serves the modules of a SimBus as an RTU-over-TCP device server on 127.0.0.1: the same RTU
// frames, CRC included, on a TCP stream. Like a device server, its serial side keeps the line
// settings it was given, so a module that moves to another rate stops answering here. A reply
// goes out whole once the request, the 3.5-character silence that ends it, the answer time and
// the reply would have crossed the serial line. The server has one serial line: requests of all
// connections cross it one at a time, in the order they came, with the line's silence between
// one exchange and the next.
class SimTcpServer {
public:
    SimTcpServer(SimBus& bus, SimModule::Line serialLine, bool verbose);
    virtual ~SimTcpServer();
    SimTcpServer(const SimTcpServer&) = delete;
    SimTcpServer& operator=(const SimTcpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). Gives the reason on failure.
    std::optional<std::string> listen(int port);
    int port() const { return m_port; }
    // Serves until `stopFd` becomes readable or the port vanishes (connections are closed).
    void run(int stopFd);

protected:
    struct Client {
        int fd = -1;
        ByteFrame input;
        double lastInputMs = 0;
        double busyUntilMs = 0; // its last answer is due then: the next one follows it
        std::deque<std::pair<double, ByteFrame>> output; // due time, bytes
    };
    // One request on the serial line: the module's reply, when the request had crossed the
    // line, and when the reply had (the request's end when there is none).
    struct Exchange {
        std::optional<SimModule::Reply> reply;
        double heardAtMs = 0;
        double doneAtMs = 0;
    };
    // How its address begins ("tcp"), in what it prints and logs.
    virtual std::string scheme() const { return "tcp"; }
    // Cuts the requests out of a client's input and answers each; `gapPassed` once the stream
    // has been silent long enough to end an unfinished frame.
    virtual void takeFrames(Client& client, bool gapPassed);
    void log(const std::string& text) const;
    // Puts `frame` on the serial line; the reply, as `wrap` makes it (the RTU frame itself when
    // empty), goes back once it has crossed the line.
    void answer(Client& client, const ByteFrame& frame,
                const std::function<ByteFrame(const ByteFrame&)>& wrap = {});
    // Sends bytes without the serial line, after what the client is already due.
    void answerAtOnce(Client& client, ByteFrame bytes);
    // Puts `frame` on the serial line once what is on it now has passed.
    Exchange carry(const ByteFrame& frame);
    // The line stays taken until `ms` (a gateway waiting out its time-out).
    void holdLine(double ms);
    // Sends bytes at `atMs`, or after what the client is already due.
    void sendAt(Client& client, double atMs, ByteFrame bytes);
    SimBus& bus() { return m_bus; }

private:
    void accept();
    bool readFrom(Client& client);
    void sendDue(Client& client);
    void closeAll();

    SimBus& m_bus;
    SimModule::Line m_serialLine;
    bool m_verbose;
    int m_listener = -1;
    int m_port = 0;
    double m_lineFreeMs = 0; // the serial line is carrying a request or reply until then
    std::vector<Client> m_clients;
    std::optional<double> m_vanishFrom;
};
