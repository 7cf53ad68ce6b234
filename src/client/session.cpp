#include "client/session.h"

#include <QEventLoop>

Session::Session(std::unique_ptr<Transport> transport, TimerFactory& timers,
                 MasterSettings settings)
    : m_transport(std::move(transport)),
      m_master(std::make_unique<ModbusMaster>(*m_transport, timers, settings)) {}

Session::~Session() {
    m_master.reset();
    m_transport->close();
}

MasterResult Session::run(const MasterRequest& request) {
    std::optional<MasterResult> result;
    QEventLoop loop;
    const auto connection = QObject::connect(m_master.get(), &ModbusMaster::finished, &loop,
                                             [&](const MasterResult& r) {
                                                 result = r;
                                                 loop.quit();
                                             });
    if (!m_master->send(request)) {
        QObject::disconnect(connection);
        MasterResult busy;
        busy.status = MasterStatus::PortGone;
        busy.detail = "the master is busy";
        return busy;
    }
    if (!result)
        loop.exec();
    QObject::disconnect(connection);
    return *result;
}
