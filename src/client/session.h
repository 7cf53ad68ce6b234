#pragma once

#include "client/commonoptions.h"
#include "master/modbusmaster.h"
#include "master/transport.h"

#include <memory>

class TimerFactory;

// One open road to the module and its master, for the commands that run a request and wait.
class Session {
public:
    Session(std::unique_ptr<Transport> transport, TimerFactory& timers, MasterSettings settings);
    ~Session();

    // Opens the road, waiting in a local event loop (bounded); the reason on failure.
    std::optional<QString> open();
    // Sends the request and runs the event loop until its result is in.
    MasterResult run(const MasterRequest& request);
    ModbusMaster& master() { return *m_master; }
    Transport& transport() { return *m_transport; }

private:
    std::unique_ptr<Transport> m_transport;
    TimerFactory& m_timers;
    std::unique_ptr<ModbusMaster> m_master;
};
