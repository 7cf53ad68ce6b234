// The silence before each request on a real pseudo-terminal with the real event loop: the test
// plays the module on the other end and stamps when its reply left and the next request came.
// A pseudo-terminal carries bytes at once, so the gap seen there is the master's own wait.
#include "master/modbusmaster.h"
#include "master/serialtransport.h"
#include "master/transportopener.h"
#include "platform/qtprecisetimer.h"
#include "platform/qttimer.h"
#include "support/pseudoterminal.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {
using Steady = std::chrono::steady_clock;

QByteArray frame(const char* hex) {
    const auto bytes = completeRequest(hex).value();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
} // namespace

class TstLineSilencePty : public QObject {
    Q_OBJECT
private slots:
    void gapAfterEveryReply_data();
    void gapAfterEveryReply();
};

void TstLineSilencePty::gapAfterEveryReply_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("retries");
    QTest::addColumn<double>("gapMs");
    QTest::newRow("9600, next request") << 9600 << 0 << 3.646;
    QTest::newRow("9600, retry after a bad reply") << 9600 << 1 << 3.646;
    QTest::newRow("115200, next request") << 115200 << 0 << 1.75;
}

void TstLineSilencePty::gapAfterEveryReply() {
    QFETCH(int, baud);
    QFETCH(int, retries);
    QFETCH(double, gapMs);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    LineSettings line;
    line.baud = baud;
    SerialTransport transport(pty.devicePath(), line);
    QtTimerFactory timers;
    QtPreciseTimers precise;
    ModbusMaster master(transport, timers, precise, {500, retries});
    TransportOpener opener(transport, timers);
    QSignalSpy opened(&opener, &TransportOpener::opened);
    opener.start();
    QTRY_COMPARE(opened.size(), 1);

    constexpr int kExchanges = 20;
    const auto request = MasterRequest::readRegisters(1, 0x0028, 1);
    const QByteArray good = frame("01 03 02 00 FD");
    const QByteArray bad = good.left(5) + QByteArray("\0\0", 2); // CRC wrong: a bad frame
    int finished = 0;
    connect(&master, &ModbusMaster::finished, this, [&](const MasterResult& result) {
        QCOMPARE(result.outcome, RequestOutcome::Answered);
        if (++finished < kExchanges)
            master.send(request);
    });
    // The module's end: each request answered after 15 ms, past the request's own line time
    // (with a retry, first with a bad reply), and the silence from that reply's last byte to
    // the next request's first kept.
    std::vector<double> gaps;
    std::optional<Steady::time_point> repliedAt;
    QByteArray pending;
    int requests = 0;
    QSocketNotifier notifier(pty.masterFd(), QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        const QByteArray bytes = pty.readAvailable();
        if (bytes.isEmpty())
            return;
        const auto now = Steady::now();
        if (pending.isEmpty() && repliedAt)
            gaps.push_back(std::chrono::duration<double, std::milli>(now - *repliedAt).count());
        pending += bytes;
        if (pending.size() < 8)
            return;
        pending.clear();
        ++requests;
        const bool badFirst = retries > 0 && requests % 2 == 1;
        QTimer::singleShot(15, Qt::PreciseTimer, this, [&, badFirst] {
            QVERIFY(pty.write(badFirst ? bad : good));
            repliedAt = Steady::now();
        });
    });
    QVERIFY(master.send(request));
    QTRY_COMPARE_WITH_TIMEOUT(finished, kExchanges, 20000);
    QCOMPARE(requests, retries > 0 ? 2 * kExchanges : kExchanges);
    QCOMPARE(int(gaps.size()), requests - 1);
    // A lower bound only: a busy machine makes a gap longer, never shorter.
    for (const double gap : gaps)
        QVERIFY2(gap >= gapMs, qPrintable(QString("%1 ms of silence").arg(gap)));
}

QTEST_GUILESS_MAIN(TstLineSilencePty)
#include "tst_linesilence_pty.moc"
