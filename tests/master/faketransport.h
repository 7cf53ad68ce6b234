#pragma once

#include "master/rtulinetransport.h"

#include <vector>

// An RTU line road the test feeds by hand: it records the frames the master sends and delivers
// the bytes the test hands it, at the virtual moment the test chooses; an open completes when the
// test says so.
class FakeTransport final : public RtuLineTransport {
    Q_OBJECT
public:
    void open() override {
        ++opens;
        m_open = false;
        m_peerClosed = false;
    }
    void close() override { m_open = false; }
    void completeOpen() {
        m_open = true;
        emit opened();
    }
    void failOpen(const QString& reason) { emit openFailed(reason); }
    bool isOpen() const override { return m_open; }
    std::optional<QString> setLine(const LineSettings& line) override {
        m_line = line;
        return std::nullopt;
    }
    LineSettings line() const override { return m_line; }
    bool writeFrame(const ByteFrame& frame) override {
        if (!m_open)
            return false;
        written.push_back(frame);
        return true;
    }
    ByteFrame takeBytes() override { return std::exchange(m_pending, {}); }
    void discardInput() override {
        discarded += static_cast<int>(m_pending.size());
        m_pending.clear();
    }
    QString name() const override { return "fake"; }
    int interFrameGapUs() const override {
        return gapUs >= 0 ? gapUs : RtuLineTransport::interFrameGapUs();
    }

    void deliver(const ByteFrame& bytes) {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        emit bytesArrived();
    }
    // Bytes in the driver whose arrival the event loop has not reported yet.
    void queue(const ByteFrame& bytes) {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    }
    void vanish() {
        m_open = false;
        emit gone("fake: unplugged");
    }
    // As a gateway that closes an idle connection; a new one may be made.
    void closeByPeer() {
        m_open = false;
        m_peerClosed = true;
        emit closedByPeer("fake: the gateway closed the connection");
    }
    bool peerClosed() const override { return m_peerClosed; }

    std::vector<ByteFrame> written;
    int discarded = 0;
    int opens = 0;
    int gapUs = -1; // a road of its own kind from 0; the line's 3.5 characters below

private:
    bool m_open = true;
    bool m_peerClosed = false;
    LineSettings m_line;
    ByteFrame m_pending;
};
