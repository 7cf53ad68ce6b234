#pragma once

#include "client/commonoptions.h"
#include "client/result.h"
#include "master/modbusmaster.h"
#include "master/transport.h"

#include <memory>

class PreciseTimers;
class TimerFactory;
struct CommandContext;

// One open road to the module and its master, for the commands that run a request and wait.
class Session {
public:
    Session(std::unique_ptr<Transport> transport, TimerFactory& timers, PreciseTimers& precise,
            MasterSettings settings);
    ~Session();

    // Opens the road, waiting in a local event loop (bounded); a device failure "cannot open
    // ..." with the reason when it does not open.
    Result<> open();
    // Sends the request and runs the event loop until its result is in.
    MasterResult run(const MasterRequest& request);
    ModbusMaster& master() { return *m_master; }
    Transport& transport() { return *m_transport; }

    // The session of a command's --port, --baud ... options, opened: a usage failure for a
    // --port that names nothing, a device failure for a port that does not open.
    static Result<std::unique_ptr<Session>> openFor(const CommandContext& context);
    // The same on another port or line than the options name.
    static Result<std::unique_ptr<Session>> openFor(const CommandContext& context,
                                                    const QString& port, const LineSettings& line);

private:
    std::unique_ptr<Transport> m_transport;
    TimerFactory& m_timers;
    std::unique_ptr<ModbusMaster> m_master;
};
