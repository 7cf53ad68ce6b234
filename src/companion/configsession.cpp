/*
 * Opens a session on a port and puts the settings engine on top of it, as one object to own.
 */
#include "companion/configsession.h"

// The engine refers to the session, so m_session must stay declared before m_engine: members are
// built in that order and destroyed in reverse. `interrupt` is kept by reference and must outlive
// this object.
ConfigSession::ConfigSession(std::unique_ptr<Session> session, const LineSettings& line,
                             const InterruptFlag& interrupt)
    : m_session(std::move(session)),
      m_engine(
          requestLineOf(*m_session), [&interrupt] { return interrupt.isSet(); }, line) {}

Result<std::unique_ptr<ConfigSession>> ConfigSession::open(const CommandContext& context,
                                                           const QString& port,
                                                           const LineSettings& line,
                                                           const InterruptFlag& interrupt) {
    auto session = Session::openFor(context, port, line);
    if (!session)
        return session.failure();
    return Result<std::unique_ptr<ConfigSession>>(
        std::make_unique<ConfigSession>(std::move(*session), line, interrupt));
}
