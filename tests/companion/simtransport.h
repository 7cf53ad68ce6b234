/*
 * Answers a master's requests from a simulated module without a real port. write() hands the
 * request to the model at once, keeps the reply and starts a timer on the virtual clock; the tick
 * moves the reply to the pending bytes and announces them, and takeBytes() collects them.
 */
#pragma once

#include "master/transport.h"
#include "sim/simmodule.h"
#include "support/virtualclock.h"

#include <memory>

// A simulated module behind a transport in virtual time: each request reaches the model at
// once and its whole reply arrives when its last byte would have.
class SimTransport final : public Transport {
    Q_OBJECT
public:
    SimTransport(SimModule& module, VirtualClock& clock)
        : m_module(module), m_timer(clock.createTimer()) {
        connect(m_timer.get(), &Timer::tick, this, [this] {
            // One tick per reply: without the stop the timer would tick again.
            m_timer->stop();
            m_pending.insert(m_pending.end(), m_reply.begin(), m_reply.end());
            m_reply.clear();
            emit bytesArrived();
        });
    }
    void open() override {
        m_open = true;
        // Queued, so opened() comes from the event loop after open() has returned.
        QMetaObject::invokeMethod(
            this, [this] { emit opened(); }, Qt::QueuedConnection);
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    std::optional<QString> setLine(const LineSettings& line) override {
        m_line = line;
        return std::nullopt;
    }
    LineSettings line() const override { return m_line; }
    bool write(const ByteFrame& bytes) override {
        if (!m_open)
            return false;
        ++requests;
        const auto reply = m_module.receive(bytes, {m_line.baud, std::nullopt});
        // Without a reply the write still succeeds, and no bytes ever arrive.
        if (reply && !reply->bytes.empty()) {
            m_reply = reply->bytes;
            // The time of the request on the line plus the time until the reply's last byte is
            // done.
            m_timer->setInterval(
                int(m_line.lineMs(int(bytes.size())) + reply->byteDoneMs(m_reply.size() - 1)));
            m_timer->start();
        }
        return true;
    }
    ByteFrame takeBytes() override { return std::exchange(m_pending, {}); }
    void discardInput() override { m_pending.clear(); }
    QString name() const override { return "sim"; }
    void vanish() {
        m_open = false;
        emit gone("sim: unplugged");
    }

    int requests = 0;

private:
    SimModule& m_module;
    std::unique_ptr<Timer> m_timer;
    bool m_open = true;
    LineSettings m_line;
    ByteFrame m_pending, m_reply;
};
