// Opening a transport without waiting: the bounded open in virtual time, and a device server
// whose connect hangs on the real event loop, which keeps running meanwhile.
#include "faketransport.h"
#include "master/tcptransport.h"
#include "master/transportopener.h"
#include "platform/qttimer.h"
#include "support/virtualclock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

class TstTransportOpener : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void tcpOpensFromTheEventLoop();
    void hangingConnectLeavesTheLoopRunning();
};

void TstTransportOpener::outcomes_data() {
    // atMs is the virtual time at which the outcome has to come: 5 for an answer from the
    // transport, 300 for the opener's own limit.
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("openedCount");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<std::int64_t>("atMs");
    QTest::newRow("opens") << "opens" << 1 << "" << std::int64_t{5};
    QTest::newRow("refused") << "refused" << 0 << "fake: refused" << std::int64_t{5};
    QTest::newRow("hangs") << "hangs" << 0 << "fake: not open after 300 ms" << std::int64_t{300};
}

// Virtual time moves only through clock.advance(), so the moments can be compared exactly and the
// test takes no real waiting.
void TstTransportOpener::outcomes() {
    QFETCH(QString, road);
    QFETCH(int, openedCount);
    QFETCH(QString, reason);
    QFETCH(std::int64_t, atMs);
    VirtualClock clock;
    FakeTransport transport;
    TransportOpener opener(transport, clock, 300);
    QSignalSpy opened(&opener, &TransportOpener::opened);
    QSignalSpy failed(&opener, &TransportOpener::failed);
    std::int64_t doneAt = -1;
    connect(&opener, &TransportOpener::opened, this, [&] { doneAt = clock.now(); });
    connect(&opener, &TransportOpener::failed, this, [&] { doneAt = clock.now(); });
    opener.start();
    QCOMPARE(transport.opens, 1);
    // start() only begins the open; the outcome is still to come.
    QVERIFY(opener.pending());
    clock.advance(5);
    if (road == "opens")
        transport.completeOpen();
    else if (road == "refused")
        transport.failOpen("fake: refused");
    // Takes the clock to 1005 ms, past the limit of 300. For "hangs" this brings the failure; for
    // the others it shows that the limit no longer fires after an outcome.
    clock.advance(1000);
    // Late news of an open given up changes nothing.
    transport.completeOpen();
    transport.failOpen("fake: late");

    QCOMPARE(opened.size(), openedCount);
    // Exactly one of the two signals, once: a second outcome from the late calls above would break
    // these counts.
    QCOMPARE(failed.size(), 1 - openedCount);
    if (!reason.isEmpty())
        QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(doneAt, atMs);
    QVERIFY(!opener.pending());
}

void TstTransportOpener::tcpOpensFromTheEventLoop() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QtTimerFactory timers;
    for (const bool listening : {true, false}) {
        // The port is read before the server closes, since a closed QTcpServer reports port 0. The
        // second round thus aims at the port that was just given up.
        TcpTransport transport("127.0.0.1", server.serverPort());
        if (!listening)
            server.close(); // nothing listens: refused
        TransportOpener opener(transport, timers, 10000);
        QSignalSpy opened(&opener, &TransportOpener::opened);
        QSignalSpy failed(&opener, &TransportOpener::failed);
        opener.start();
        QCOMPARE(opened.size() + failed.size(), 0); // never from within open()
        QTRY_COMPARE(opened.size() + failed.size(), 1);
        QCOMPARE(opened.size(), listening ? 1 : 0);
        QCOMPARE(transport.isOpen(), listening);
        if (!listening)
            QVERIFY2(failed.first().first().toString().startsWith("tcp://127.0.0.1:"),
                     qPrintable(failed.first().first().toString()));
    }
}

// Shows with real sockets that the opener ends a connect that neither succeeds nor fails, and that
// other timers keep running until then.
void TstTransportOpener::hangingConnectLeavesTheLoopRunning() {
#ifdef Q_OS_UNIX
    // A listener with a backlog of 0 and one connection waiting takes no further one: the next
    // connect hangs, as to a device server that does not answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    // The port stays 0, so bind() picks a free one, which getsockname() then reads back into the
    // same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    // Nobody accepts this connection, and it lives to the end of the test, so it keeps the
    // listener's queue occupied all the while.
    QTcpSocket first;
    first.connectToHost("127.0.0.1", port);
    QVERIFY(first.waitForConnected(5000)); // the test's own, not the code under test

    QtTimerFactory timers;
    TcpTransport transport("127.0.0.1", port);
    TransportOpener opener(transport, timers, 500);
    QSignalSpy failed(&opener, &TransportOpener::failed);
    int ticksWhilePending = 0;
    // An unrelated timer of 10 ms stands for the rest of the program.
    const auto other = timers.createTimer();
    other->setInterval(10);
    // pending() adds 1 or 0, so ticks after the open was given up do not count.
    connect(other.get(), &Timer::tick, this, [&] { ticksWhilePending += opener.pending(); });
    other->start();
    opener.start();
    QVERIFY(opener.pending());
    // The opener gives up after 500 ms; the 10 seconds are only the test's bound for a slow
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.first().first().toString(),
             QString("tcp://127.0.0.1:%1: not open after 500 ms").arg(port));
    // Some 50 ticks would fit into the 500 ms, but one is enough: a blocking connect would allow
    // none.
    QVERIFY2(ticksWhilePending > 0, "no timer ticked while the connect hung");
    QVERIFY(!transport.isOpen());
    ::close(listener);
#else
    QSKIP("needs POSIX sockets for a listener with a full backlog");
#endif
}

QTEST_GUILESS_MAIN(TstTransportOpener)
#include "tst_transportopener.moc"
