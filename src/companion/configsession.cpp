#include "companion/configsession.h"

#include "client/exitcode.h"
#include "client/porttransport.h"

#include <QCoreApplication>

InterruptFlag::InterruptFlag() {
    QObject::connect(&m_watch, &InterruptWatch::interrupted, [this] { m_set = true; });
}

bool InterruptFlag::isSet() const {
    QCoreApplication::processEvents();
    return m_set;
}

ConfigSession::ConfigSession(const CommandContext& context, const QString& port,
                             const LineSettings& line, const bool& interrupted)
    : m_context(context), m_port(port), m_line(line), m_interrupted(interrupted) {}

ConfigSession::~ConfigSession() = default;

std::optional<int> ConfigSession::open(const char* command) {
    auto made = makeTransport(m_port, m_line);
    if (auto* why = std::get_if<QString>(&made)) {
        m_context.err << "mk64d " << command << ": " << *why << Qt::endl;
        return ExitUsage;
    }
    m_session = std::make_unique<Session>(std::move(std::get<0>(made)), m_context.timers,
                                          m_context.options.master);
    if (const auto why = m_session->open()) {
        m_context.err << "mk64d " << command << ": cannot open " << *why << Qt::endl;
        return ExitDeviceError;
    }
    Session& session = *m_session;
    m_engine = std::make_unique<ConfigApply>(
        ConfigLine{
            [&session](const MasterRequest& request) { return session.run(request); },
            [&session](const LineSettings& line) { return session.transport().setLine(line); },
            [this] { return interrupted(); }},
        m_line);
    return std::nullopt;
}

bool ConfigSession::interrupted() {
    QCoreApplication::processEvents(); // a Ctrl+C that came between two requests
    return m_interrupted;
}
