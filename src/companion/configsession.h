#pragma once

#include "client/commandcontext.h"
#include "client/configapply.h"
#include "client/interruptflag.h"
#include "client/result.h"
#include "client/session.h"

#include <memory>

// The road a commissioning command works over: a session on `port` at `line`, opened, and the
// settings engine on it, which asks `interrupt` between requests.
class ConfigSession {
public:
    static Result<std::unique_ptr<ConfigSession>> open(const CommandContext& context,
                                                       const QString& port,
                                                       const LineSettings& line,
                                                       const InterruptFlag& interrupt);
    // The command's own --port and line settings.
    static Result<std::unique_ptr<ConfigSession>> open(const CommandContext& context,
                                                       const InterruptFlag& interrupt) {
        return open(context, context.options.port, context.options.line, interrupt);
    }

    ConfigApply& engine() { return m_engine; }

    ConfigSession(std::unique_ptr<Session> session, const LineSettings& line,
                  const InterruptFlag& interrupt);

private:
    std::unique_ptr<Session> m_session;
    ConfigApply m_engine;
};
