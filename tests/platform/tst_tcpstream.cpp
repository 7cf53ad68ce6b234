// TcpStream against peers on loopback ports (QTcpServer), on the real event loop: connecting by
// address and by name, refusals and names that do not resolve, attempts given up or the stream
// destroyed while a lookup or a connect is under way, the peer's close or reset, and writes that
// wait or are refused.
#include "platform/tcpstream.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

constexpr int kWaitMs = 20000;

// What a stream told, in order: "connected", "failed: REASON", "read", "disconnected".
class Told : public QObject {
public:
    explicit Told(TcpStream& stream) {
        connect(&stream, &TcpStream::connected, this, [this] { events << "connected"; });
        connect(&stream, &TcpStream::connectFailed, this,
                [this](const QString& reason) { events << "failed: " + reason; });
        connect(&stream, &TcpStream::readyRead, this, [this, &stream] {
            events << "read";
            received += stream.readAll();
        });
        connect(&stream, &TcpStream::disconnected, this, [this] { events << "disconnected"; });
    }
    QStringList events;
    QByteArray received;
};

// A port on loopback where nothing listens (a listener's, closed).
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Waits until a new connection has come, or nothing did; the peer is the server's child.
QTcpSocket* accepted(QTcpServer& server) {
    if (!server.hasPendingConnections() && !server.waitForNewConnection(kWaitMs))
        return nullptr;
    return server.nextPendingConnection();
}

// A stream connected to a loopback server, and the server's end of the connection.
struct Connected {
    QTcpServer server;
    TcpStream stream;
    Told told{stream};
    QTcpSocket* peer = nullptr;
    // False when no connection came, or the stream did not tell it.
    bool open() {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        stream.connectToHost("127.0.0.1", server.serverPort());
        peer = accepted(server);
        return peer &&
               QTest::qWaitFor([this] { return told.events == QStringList{"connected"}; }, kWaitMs);
    }
};

// Closes the socket with a reset (RST) in place of the usual close.
void resetConnection(QTcpSocket& socket) {
    struct linger now {};
    now.l_onoff = 1;
    now.l_linger = 0;
    ::setsockopt(socket.socketDescriptor(), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&now), sizeof now);
    socket.abort();
}

} // namespace

class TstTcpStream : public QObject {
    Q_OBJECT
private slots:
    void connectsAndCarriesBytes_data();
    void connectsAndCarriesBytes();
    void failsWithTheReason_data();
    void failsWithTheReason();
    void givenUpTellsNothing_data();
    void givenUpTellsNothing();
    void peerCloseToldOnce_data();
    void peerCloseToldOnce();
    void writeAfterThePeerWentKeepsTheProcess();
    void unsentBytesBoundedAndSentInOrder();
};

void TstTcpStream::connectsAndCarriesBytes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<TcpStream::State>("pending");
    QTest::newRow("numeric address") << "127.0.0.1" << TcpStream::State::Connecting;
    // localhost may be ::1 first, where the IPv4 listener refuses: the next address connects.
    QTest::newRow("name") << "localhost" << TcpStream::State::LookingUp;
}

// A numeric address connects at once, a name after its lookup; either way the outcome comes
// from the event loop, and bytes go both ways.
void TstTcpStream::connectsAndCarriesBytes() {
    QFETCH(QString, host);
    QFETCH(TcpStream::State, pending);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TcpStream stream;
    Told told(stream);
    stream.connectToHost(host, server.serverPort());
    QCOMPARE(stream.state(), pending);
    QVERIFY(told.events.isEmpty()); // never from within the call
    QTRY_VERIFY_WITH_TIMEOUT(!told.events.isEmpty(), kWaitMs);
    QCOMPARE(told.events, QStringList{"connected"});
    QCOMPARE(stream.state(), TcpStream::State::Connected);
    QTcpSocket* peer = accepted(server);
    QVERIFY(peer);

    QVERIFY(stream.write("request"));
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(7), kWaitMs);
    QCOMPARE(peer->readAll(), QByteArray("request"));
    peer->write("reply");
    QTRY_COMPARE_WITH_TIMEOUT(told.received, QByteArray("reply"), kWaitMs);
    QCOMPARE(told.events, (QStringList{"connected", "read"}));
}

void TstTcpStream::failsWithTheReason_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("reasons"); // one of
    QTest::newRow("refused") << "127.0.0.1" << QStringList{"Connection refused"};
    QTest::newRow("name, refused at each address")
        << "localhost" << QStringList{"Connection refused"};
    // .invalid never resolves; without a name server the lookup fails as such.
    QTest::newRow("unknown name") << "nohost.invalid"
                                  << QStringList{"Host not found",
                                                 "Temporary failure in name resolution"};
    QTest::newRow("no host") << "" << QStringList{"Host not found"};
}

void TstTcpStream::failsWithTheReason() {
    QFETCH(QString, host);
    QFETCH(QStringList, reasons);
    TcpStream stream;
    Told told(stream);
    stream.connectToHost(host, closedPort());
    QVERIFY(told.events.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!told.events.isEmpty(), kWaitMs);
    QCOMPARE(told.events.size(), 1);
    QVERIFY2(told.events[0].startsWith("failed: ") && reasons.contains(told.events[0].mid(8)),
             qPrintable(told.events[0]));
    QCOMPARE(stream.state(), TcpStream::State::Closed);
    QVERIFY(!stream.write("x"));
}

void TstTcpStream::givenUpTellsNothing_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("lookup closed") << "localhost" << false;
    QTest::newRow("lookup destroyed") << "localhost" << true;
    QTest::newRow("connect closed") << "127.0.0.1" << false;
    QTest::newRow("connect destroyed") << "127.0.0.1" << true;
}

// close() or the stream's end while the lookup runs or the connect is under way: nothing of that
// attempt is told later (a late lookup reaching a destroyed stream shows under ASan), and a
// closed stream connects anew as if it had not been used.
void TstTcpStream::givenUpTellsNothing() {
    QFETCH(QString, host);
    QFETCH(bool, destroyed);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto stream = std::make_unique<TcpStream>();
    Told told(*stream);
    stream->connectToHost(host, server.serverPort());
    stream->close();
    QCOMPARE(stream->state(), TcpStream::State::Closed);
    if (destroyed)
        stream.reset();
    // Another stream on the same road, to its end: by then the first one's lookup or connect
    // has had its outcome.
    TcpStream other;
    Told otherTold(other);
    other.connectToHost(host, server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(otherTold.events, QStringList{"connected"}, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(told.events, QStringList{});
    if (!destroyed) {
        stream->connectToHost(host, server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(!told.events.isEmpty(), kWaitMs);
        QTest::qWait(50);
        QCOMPARE(told.events, QStringList{"connected"});
    }
}

void TstTcpStream::peerCloseToldOnce_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("close") << false;
    QTest::newRow("reset") << true;
}

// The peer's bytes come first, then its close, told once; the stream is then closed.
void TstTcpStream::peerCloseToldOnce() {
    QFETCH(bool, reset);
    Connected connection;
    QVERIFY(connection.open());
    TcpStream& stream = connection.stream;
    Told& told = connection.told;
    QTcpSocket* peer = connection.peer;
    if (reset) {
        resetConnection(*peer);
    } else {
        peer->write("last words");
        peer->flush();
        peer->close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(told.events.contains("disconnected"), kWaitMs);
    QTest::qWait(50);
    QCOMPARE(told.events.count("disconnected"), 1);
    QCOMPARE(told.events.last(), QString("disconnected"));
    if (!reset)
        QCOMPARE(told.received, QByteArray("last words"));
    QCOMPARE(stream.state(), TcpStream::State::Closed);
    QVERIFY(!stream.write("x"));
}

// Writes to a peer that has gone, before the stream heard of it: the system's refusal (EPIPE
// after the peer's reset) is an error value, never SIGPIPE, and the loss is told once.
void TstTcpStream::writeAfterThePeerWentKeepsTheProcess() {
    Connected connection;
    QVERIFY(connection.open());
    TcpStream& stream = connection.stream;
    Told& told = connection.told;
    QTcpSocket* peer = connection.peer;
    peer->abort();
    // No pass of the event loop: the stream writes on until the system refuses, as the peer
    // answers the first bytes with a reset.
    QDeadlineTimer deadline(kWaitMs);
    while (stream.write("x") && !deadline.hasExpired()) {
    }
    QVERIFY2(!deadline.hasExpired(), "every write was taken");
    QCOMPARE(stream.state(), TcpStream::State::Closed);
    QCOMPARE(told.events.size(), 1); // the loss comes from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(told.events, (QStringList{"connected", "disconnected"}), kWaitMs);
    QTest::qWait(50);
    QCOMPARE(told.events.count("disconnected"), 1);
}

// A peer that does not read: the system's buffer fills, the rest of a write waits, and a write
// that would leave more than one frame waiting is refused whole. Once the peer reads, it gets
// every byte taken, in order, and none refused.
void TstTcpStream::unsentBytesBoundedAndSentInOrder() {
    Connected connection;
    QVERIFY(connection.open());
    TcpStream& stream = connection.stream;
    QTcpSocket* peer = connection.peer;
    QVERIFY(!stream.write(QByteArray(TcpStream::MaxUnsent + 1, 'x')));

    // Frames numbered by their bytes, so that a lost, doubled or reordered one shows.
    QByteArray taken;
    const auto frame = [](int n) { return QByteArray(TcpStream::MaxUnsent, char(n % 251)); };
    int n = 0;
    QDeadlineTimer deadline(kWaitMs);
    while (stream.write(frame(n)) && !deadline.hasExpired())
        taken += frame(n++);
    QVERIFY2(!deadline.hasExpired(), "the system took every write");
    QVERIFY(n > 0);
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += peer->readAll();
            return got.size() >= taken.size();
        },
        kWaitMs));
    QCOMPARE(got.size(), taken.size());
    QVERIFY(got == taken);
    // Nothing waits any longer: a frame is taken again.
    QVERIFY(stream.write(frame(n)));
}

QTEST_GUILESS_MAIN(TstTcpStream)
#include "tst_tcpstream.moc"
