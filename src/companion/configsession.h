#pragma once

#include "client/commandcontext.h"
#include "client/configapply.h"
#include "client/interruptwatch.h"
#include "client/session.h"

#include <memory>
#include <optional>

// Ctrl+C (and SIGTERM) as a flag, set from the event loop. One at a time.
class InterruptFlag {
public:
    InterruptFlag();
    // Runs the events pending, a Ctrl+C among them.
    bool isSet() const;
    const bool& flag() const { return m_set; }

private:
    InterruptWatch m_watch;
    bool m_set = false;
};

// The road a commissioning command works over: a session on `port` at the line settings given,
// and the settings engine on it, which asks `interrupted` between requests.
class ConfigSession {
public:
    ConfigSession(const CommandContext& context, const QString& port, const LineSettings& line,
                  const bool& interrupted);
    ~ConfigSession();

    // Opens the road; the exit code, with the reason on standard error, when it does not open.
    std::optional<int> open(const char* command);
    ConfigApply& engine() { return *m_engine; }
    // Whether Ctrl+C came: asked between requests, so that one on the line is never cut.
    bool interrupted();

private:
    const CommandContext& m_context;
    QString m_port;
    LineSettings m_line;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ConfigApply> m_engine;
    const bool& m_interrupted;
};
