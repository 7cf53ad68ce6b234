// The Modbus TCP transport under the real master, against a scripted peer on loopback with the
// real event loop: waits are conditions with generous bounds, never wall-clock figures.
#include "client/porttransport.h"
#include "master/modbusmaster.h"
#include "master/modbustcptransport.h"
#include "master/tcptransport.h"
#include "modbus/mbapcodec.h"
#include "platform/qtprecisetimer.h"
#include "platform/qttimer.h"
#include "support/mbapwire.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

namespace {

// Upper bound for waits on signals. It stays well above the master's time-outs used here (200 to
// 5000 ms), so a test sees the master's own outcome first.
constexpr int kWaitMs = 10000;

// What the peer sends for one request: chunks written one after another.
using Script = std::function<QList<QByteArray>(const MbapAdu& request)>;

// A peer on 127.0.0.1 that cuts requests by their MBAP length (or, for RTU, takes each
// 8-byte request) and answers each as the script says; it records what it received.
class Peer : public QObject {
public:
    // Listens on port 0, so the system picks a free port, which port() then reports. Only the
    // newest connection is kept in m_socket.
    explicit Peer(bool mbap) : m_mbap(mbap) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            // Connecting to a member function pointer needs no slot declaration, so the class does
            // without Q_OBJECT.
            connect(m_socket, &QTcpSocket::readyRead, this, &Peer::onRequest);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The script is looked up at each request, so it may be set or replaced after the client has
    // connected.
    void setScript(Script script) { m_script = std::move(script); }
    // Does nothing while no client has connected. A script may call it while its request is being
    // handled.
    void hangUp() {
        if (m_socket)
            m_socket->disconnectFromHost();
    }
    // Raw bytes of each complete request, in order of arrival.
    QList<QByteArray> requests;

private:
    // Collects what arrived and cuts as many whole requests from it as there are. TCP keeps no
    // message borders: one readyRead may bring half a request or several, so the rest stays in
    // m_input for the next call.
    void onRequest() {
        m_input += m_socket->readAll();
        for (;;) {
            // The size of an RTU read or single write request: unit, function, two bytes of
            // address, two of count or value, two of CRC.
            qsizetype size = 8;
            if (m_mbap) {
                const ByteFrame head(m_input.begin(), m_input.end());
                const MbapCut cut = cutMbapAdu(head);
                // Anything but a complete ADU ends the round with the bytes still in m_input.
                if (cut.kind != MbapCut::Kind::Adu)
                    return;
                size = qsizetype(cut.size);
            }
            // In RTU mode this is what waits for the rest of a request.
            if (m_input.size() < size)
                return;
            const QByteArray request = m_input.left(size);
            m_input.remove(0, size);
            requests << request;
            const ByteFrame bytes(request.begin(), request.end());
            // An RTU request has no MBAP header to parse, so its script gets a default MbapAdu and
            // must not build its answer from it.
            const MbapAdu parsed = m_mbap ? cutMbapAdu(bytes).adu : MbapAdu{};
            // Without a script, or with one that returns an empty list, the request is recorded
            // but not answered.
            for (const QByteArray& chunk : m_script ? m_script(parsed) : QList<QByteArray>{}) {
                m_socket->write(chunk);
                // Hands each chunk to the system by itself instead of letting the socket's buffer
                // join them. TCP may still merge them on the way.
                m_socket->flush();
            }
        }
    }

    bool m_mbap;
    QTcpServer m_server;
    // Owned by m_server, as is each socket from nextPendingConnection(); null until a client
    // connects.
    QTcpSocket* m_socket = nullptr;
    // Bytes received but not yet cut into requests.
    QByteArray m_input;
    Script m_script;
};

// Opens the road from the event loop; the reason when it failed.
std::optional<QString> openNow(Transport& transport) {
    // The spies stand before open() is called, otherwise an outcome sent from within it would be
    // missed.
    QSignalSpy opened(&transport, &Transport::opened);
    QSignalSpy failed(&transport, &Transport::openFailed);
    transport.open();
    // A transport must report its outcome later, from the event loop. A signal that is already
    // there when open() returns counts as a failure, even if the open succeeded.
    if (opened.size() + failed.size() != 0)
        return QString("an outcome from within open()");
    if (!QTest::qWaitFor([&] { return opened.size() + failed.size() > 0; }, kWaitMs))
        return QString("no outcome");
    if (!failed.isEmpty())
        return failed.first().first().toString();
    return std::nullopt;
}

// Sends one read of register 0x0028 to unit 1 through a real master and returns its result. The
// transport must be open already. With retries at 0 there is a single attempt of timeoutMs.
MasterResult runRead(Transport& transport, int timeoutMs = 300, int retries = 0) {
    QtTimerFactory timers;
    QtPreciseTimers precise;
    ModbusMaster master(transport, timers, precise, {timeoutMs, retries});
    QSignalSpy finished(&master, &ModbusMaster::finished);
    master.send(MasterRequest::readRegisters(1, 0x0028, 1));
    // If the master never finishes, the caller gets a default MasterResult, and its comparisons
    // are left to report that.
    if (!finished.wait(kWaitMs))
        return {};
    return finished.first().first().value<MasterResult>();
}

} // namespace

// addColumn and QFETCH carry these types in a QVariant, which needs them declared as metatypes.
Q_DECLARE_METATYPE(RequestOutcome)
Q_DECLARE_METATYPE(Script)

class TstModbusTcpTransport : public QObject {
    Q_OBJECT
private slots:
    // QSignalSpy stores the argument of finished as a QVariant, so the type is registered before
    // the first spy is made.
    void initTestCase() { qRegisterMetaType<MasterResult>(); }
    void replies_data();
    void replies();
    void requestsAreMbapWithTheNextTransactionId();
    void lateAnswerToAFirstAttemptIsNotTheRetrysAnswer();
    void closedByTheGateway();
    void rtuOverTcpHintsAtModbusTcp_data();
    void rtuOverTcpHintsAtModbusTcp();
    void portTexts_data();
    void portTexts();
};

// Station 1 asked for one register; the answer of value 253 is 03 02 00 FD.
void TstModbusTcpTransport::replies_data() {
    // A value of -1 means that no register values are compared. detail is a piece of the result's
    // text, and "" matches any. dropped counts replies the transport threw away because they
    // belonged to no open transaction.
    QTest::addColumn<Script>("script");
    QTest::addColumn<RequestOutcome>("status");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QString>("detail");

    using L = QList<QByteArray>;
    QTest::newRow("answered") << Script([](const MbapAdu& r) {
        return L{adu(r.transactionId, 1, "03 02 00 FD")};
    }) << RequestOutcome::Answered
                              << 253 << 0 << 0 << "";
    // The ADU has 11 bytes: 7 of header and 4 of PDU. It is cut after byte 3, within the protocol
    // id, and after byte 8, just behind the function code.
    QTest::newRow("answer in three pieces") << Script([](const MbapAdu& r) {
        const QByteArray a = adu(r.transactionId, 1, "03 02 00 FD");
        return L{a.left(3), a.mid(3, 5), a.mid(8)};
    }) << RequestOutcome::Answered << 253 << 0
                                            << 0 << "";
    // Two foreign replies arrive joined in one chunk ahead of the right one. Both are counted, the
    // exception among them does not end the request, and the value is still 253.
    QTest::newRow("late replies of earlier transactions dropped, the wait goes on")
        << Script([](const MbapAdu& r) {
               return L{adu(r.transactionId - 1, 1, "03 02 00 01") +
                            adu(r.transactionId + 7, 1, "83 02"),
                        adu(r.transactionId, 1, "03 02 00 FD")};
           })
        << RequestOutcome::Answered << 253 << 0 << 2 << "";
    // The first answer closes the transaction, so the second, with value 2, must neither replace
    // 253 nor be left over for a later request.
    QTest::newRow("a second answer of the same transaction is dropped")
        << Script([](const MbapAdu& r) {
               return L{adu(r.transactionId, 1, "03 02 00 FD") +
                        adu(r.transactionId, 1, "03 02 00 02")};
           })
        << RequestOutcome::Answered << 253 << 0 << 1 << "";
    // The content would be a good answer, but its id is not the request's: it is dropped and the
    // 300 ms run out.
    QTest::newRow("only another transaction: time-out")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId + 1, 1, "03 02 00 FD")}; })
        << RequestOutcome::TimedOut << -1 << 0 << 1 << "";
    // An exception reply has the function code with its top bit set, 0x03 becoming 0x83, followed
    // by the exception code, here 2.
    QTest::newRow("exception reply")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 1, "83 02")}; })
        << RequestOutcome::Exception << -1 << 2 << 0 << "";
    QTest::newRow("gateway target failed to respond")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 1, "83 0B")}; })
        << RequestOutcome::Exception << -1 << 11 << 0 << "";
    // With the transaction id right, a wrong unit is a bad frame that ends the request, not a late
    // reply to be dropped.
    QTest::newRow("unit mismatch")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 2, "03 02 00 FD")}; })
        << RequestOutcome::BadFrame << -1 << 0 << 0 << "from unit 2";
    QTest::newRow("wrong protocol id") << Script([](const MbapAdu& r) {
        QByteArray a = adu(r.transactionId, 1, "03 02 00 FD");
        // Bytes 2 and 3 hold the protocol id, which is 0 for Modbus; this makes it 1.
        a[3] = 1;
        return L{a};
    }) << RequestOutcome::BadFrame << -1
                                       << 0 << 0 << "protocol id";
    QTest::newRow("length too long") << Script([](const MbapAdu& r) {
        QByteArray a = adu(r.transactionId, 1, "03 02 00 FD");
        // Byte 4 is the high byte of the length: 5 (unit and 4 bytes of PDU) becomes 0x0105 = 261,
        // while Modbus TCP allows at most 254.
        a[4] = 1;
        return L{a};
    }) << RequestOutcome::BadFrame << -1
                                     << 0 << 0 << "length";
    QTest::newRow("length too short") << Script([](const MbapAdu& r) {
        QByteArray a = adu(r.transactionId, 1, "03 02 00 FD");
        // Byte 5 is the low byte of the length: 1 covers the unit id alone and leaves no room for
        // a function code.
        a[5] = 1;
        return L{a};
    }) << RequestOutcome::BadFrame << -1
                                      << 0 << 0 << "length";
    // The header's length is 6 and matches the bytes sent, but the byte count 02 makes a PDU of 4
    // bytes, not 5.
    QTest::newRow("length one past the PDU")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 1, "03 02 00 FD 00")}; })
        << RequestOutcome::BadFrame << -1 << 0 << 0 << "length does not fit";
    // The reply is sound in itself, with two registers in four bytes, but one register was asked
    // for, which makes two.
    QTest::newRow("a byte count the read did not ask")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 1, "03 04 00 FD 00 F8")}; })
        << RequestOutcome::BadFrame << -1 << 0 << 0 << "byte count";
    QTest::newRow("reply to another function")
        << Script([](const MbapAdu& r) { return L{adu(r.transactionId, 1, "04 02 00 FD")}; })
        << RequestOutcome::BadFrame << -1 << 0 << 0 << "another function";
    QTest::newRow("no answer: time-out") << Script([](const MbapAdu&) { return L{}; })
                                         << RequestOutcome::TimedOut << -1 << 0 << 0 << "";
    // The 7 bytes are the complete header with no PDU behind it. A part of an ADU is no error
    // while more may come, so the time-out ends the wait.
    QTest::newRow("header only: time-out") << Script([](const MbapAdu& r) {
        return L{adu(r.transactionId, 1, "03 02 00 FD").left(7)};
    }) << RequestOutcome::TimedOut << -1 << 0
                                           << 0 << "";
}

void TstModbusTcpTransport::replies() {
    QFETCH(Script, script);
    QFETCH(RequestOutcome, status);
    QFETCH(int, value);
    QFETCH(int, exceptionCode);
    QFETCH(int, dropped);
    QFETCH(QString, detail);

    Peer peer(true);
    peer.setScript(script);
    ModbusTcpTransport transport("127.0.0.1", peer.port());
    QCOMPARE(openNow(transport), std::nullopt);
    const MasterResult result = runRead(transport);
    QCOMPARE(result.outcome, status);
    // runRead is called without retries, so even a bad frame or a time-out leaves the count at 1.
    QCOMPARE(result.attempts, 1);
    if (value >= 0)
        QCOMPARE(result.values, std::vector<std::uint16_t>{std::uint16_t(value)});
    QCOMPARE(int(result.exceptionCode), exceptionCode);
    QVERIFY2(result.detail.contains(detail), qPrintable(result.detail));
    // The reply is the ADU as it came: no CRC made up for it.
    if (status == RequestOutcome::Answered || status == RequestOutcome::Exception) {
        // Cutting the stored reply again has to use up all its bytes, so neither a dropped
        // neighbour nor anything appended is in it.
        const MbapCut cut = cutMbapAdu(result.reply);
        QCOMPARE(cut.kind, MbapCut::Kind::Adu);
        QCOMPARE(cut.size, result.reply.size());
        QCOMPARE(int(cut.adu.unitId), 1);
    }
    // The master may finish before a surplus reply has been read, as with the second answer of one
    // transaction, so the count is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(transport.droppedReplies(), dropped, kWaitMs);
}

// Sends the same write twice over one connection, so the two requests may differ only in the
// transaction id.
void TstModbusTcpTransport::requestsAreMbapWithTheNextTransactionId() {
    Peer peer(true);
    peer.setScript([](const MbapAdu& r) {
        // The normal answer to a write of one register repeats the request's PDU, here register
        // 500 and value 127.
        return QList<QByteArray>{adu(r.transactionId, r.unitId, "06 01 F4 00 7F")};
    });
    ModbusTcpTransport transport("127.0.0.1", peer.port());
    QCOMPARE(openNow(transport), std::nullopt);
    QtTimerFactory timers;
    QtPreciseTimers precise;
    ModbusMaster master(transport, timers, precise, {300, 0});
    QSignalSpy finished(&master, &ModbusMaster::finished);
    for (int i = 0; i < 2; ++i) {
        // The first request has to finish before the second is sent; wait() returns at the next
        // finished signal.
        QVERIFY(master.send(MasterRequest::writeRegister(17, 0x01F4, 0x007F)));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.last().first().value<MasterResult>().outcome, RequestOutcome::Answered);
    }
    // Transaction ids 1 and 2, protocol 0, length 6, unit 17 (the station), the PDU: no CRC.
    QCOMPARE(peer.requests.size(), 2);
    QCOMPARE(hex(peer.requests[0]), "00 01 00 00 00 06 11 06 01 F4 00 7F");
    QCOMPARE(hex(peer.requests[1]), "00 02 00 00 00 06 11 06 01 F4 00 7F");
    QCOMPARE(transport.name(), "modbus-tcp://127.0.0.1:" + QString::number(peer.port()));
    // No serial line on this side: no silence before a request.
    QCOMPARE(transport.interFrameGapUs(), 0);
}

// The retry goes out under a new transaction id, 2 after 1, and that alone tells its answer from
// the late one: unit, function and byte count are the same in both.
void TstModbusTcpTransport::lateAnswerToAFirstAttemptIsNotTheRetrysAnswer() {
    Peer peer(true);
    // The first attempt's answer (value 1) comes only with the retry's own (253).
    peer.setScript([](const MbapAdu& r) {
        if (r.transactionId == 1)
            return QList<QByteArray>{};
        // The late answer is sent first. A transport that took whatever came next would report 1
        // instead of 253.
        return QList<QByteArray>{adu(1, 1, "03 02 00 01"), adu(r.transactionId, 1, "03 02 00 FD")};
    });
    ModbusTcpTransport transport("127.0.0.1", peer.port());
    QCOMPARE(openNow(transport), std::nullopt);
    // Attempt 1 gets no answer for 200 ms, then the single retry follows, hence 2 attempts below.
    const MasterResult result = runRead(transport, 200, 1);
    QCOMPARE(result.outcome, RequestOutcome::Answered);
    QCOMPARE(result.attempts, 2);
    QCOMPARE(result.values, std::vector<std::uint16_t>{253});
    // No waiting is needed here: TCP keeps the order, so the late answer was dropped before the
    // good one was read.
    QCOMPARE(transport.droppedReplies(), 1);
}

void TstModbusTcpTransport::closedByTheGateway() {
    Peer peer(true);
    ModbusTcpTransport transport("127.0.0.1", peer.port());
    QCOMPARE(openNow(transport), std::nullopt);
    // The script is set once the connection stands, and hangs up instead of answering.
    peer.setScript([&peer](const MbapAdu&) {
        peer.hangUp();
        return QList<QByteArray>{};
    });
    // The time-out of 5000 ms is long on purpose: the request has to end because the connection
    // closed, not because time ran out.
    const MasterResult result = runRead(transport, 5000);
    QCOMPARE(result.outcome, RequestOutcome::PortGone);
    QVERIFY2(result.detail.contains("the gateway closed the connection"),
             qPrintable(result.detail));

    // Nothing is expected to listen on port 1. The reason for the failed open has to begin with
    // the transport's own name.
    ModbusTcpTransport nobody("127.0.0.1", 1);
    const auto refused = openNow(nobody);
    QVERIFY(refused && refused->startsWith("modbus-tcp://127.0.0.1:1: "));
    QVERIFY(!nobody.isOpen());
}

// A Modbus TCP server takes the RTU request 01 03 00 28 00 01 04 02 as transaction 0x0103,
// protocol 0x0028: it answers in MBAP (as here) or not at all.
void TstModbusTcpTransport::rtuOverTcpHintsAtModbusTcp_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<RequestOutcome>("status");
    QTest::addColumn<bool>("hint");

    // Transaction 0x0103, protocol 0, length 3, unit 1, then 83 01: an exception reply whose first
    // bytes 01 03 also look like the start of an RTU read reply.
    QTest::newRow("MBAP exception reply")
        << QByteArray::fromHex("010300000003018301") << RequestOutcome::BadFrame << true;
    // The same header with length 5 and the PDU 03 02 00 FD, a good answer of 253 in the wrong
    // framing for this transport.
    QTest::newRow("MBAP read reply")
        << QByteArray::fromHex("01030000000501030200FD") << RequestOutcome::BadFrame << true;
    // Shaped as an RTU reply, with 00 00 where the CRC belongs. A damaged frame must not send the
    // user to another protocol.
    QTest::newRow("RTU reply with a bad CRC")
        << QByteArray::fromHex("01030200FD0000") << RequestOutcome::BadFrame << false;
    // completeRequest appends the CRC to any bytes given as hex text, so it builds replies as
    // well.
    QTest::newRow("good RTU reply")
        << raw(completeRequest("01 03 02 00 FD").value()) << RequestOutcome::Answered << false;
}

// Here the RTU-over-TCP transport is under test, so the peer takes 8-byte requests and sends the
// row's reply whatever was asked.
void TstModbusTcpTransport::rtuOverTcpHintsAtModbusTcp() {
    QFETCH(QByteArray, reply);
    QFETCH(RequestOutcome, status);
    QFETCH(bool, hint);
    Peer peer(false);
    peer.setScript([&](const MbapAdu&) { return QList<QByteArray>{reply}; });
    TcpTransport transport("127.0.0.1", peer.port());
    QCOMPARE(openNow(transport), std::nullopt);
    const MasterResult result = runRead(transport);
    QCOMPARE(result.outcome, status);
    const QString modbusTcp = "use --port modbus-tcp://127.0.0.1:" + QString::number(peer.port());
    // The comparison works both ways: the advice, with this peer's own address in it, must be
    // there when hint is true and absent when it is false.
    QVERIFY2(describe(result).contains(modbusTcp) == hint, qPrintable(describe(result)));
}

// What --port names: the road and its address, or why it names none.
void TstModbusTcpTransport::portTexts_data() {
    // Each row fills either name or error and leaves the other empty; portTexts tells from this
    // whether a transport was expected.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");  // of the transport made
    QTest::addColumn<QString>("error"); // when none is made

    QTest::newRow("port 502 by default") << "modbus-tcp://gw.plant"
                                         << "modbus-tcp://gw.plant:502"
                                         << "";
    // A single slash at the end is accepted and left out of the name, whereas a real path, as in
    // the last row, is refused.
    QTest::newRow("port given") << "modbus-tcp://10.0.0.7:5020/"
                                << "modbus-tcp://10.0.0.7:5020"
                                << "";
    QTest::newRow("scheme in capitals") << "MODBUS-TCP://10.0.0.7:5020"
                                        << "modbus-tcp://10.0.0.7:5020"
                                        << "";
    QTest::newRow("RTU over TCP stays") << "tcp://10.0.0.7:4001"
                                        << "tcp://10.0.0.7:4001"
                                        << "";
    QTest::newRow("no host") << "modbus-tcp://:502"
                             << ""
                             << "--port modbus-tcp://:502: give modbus-tcp://HOST[:PORT]";
    QTest::newRow("port 0") << "modbus-tcp://gw:0"
                            << ""
                            << "give modbus-tcp://HOST[:PORT]";
    QTest::newRow("port beyond 65535") << "modbus-tcp://gw:70000"
                                       << ""
                                       << "give modbus-tcp://HOST[:PORT]";
    QTest::newRow("a path") << "modbus-tcp://gw/unit/3"
                            << ""
                            << "give modbus-tcp://HOST[:PORT]";
}

// Only makes the transport and asks for its name. Nothing is opened, so the hosts in the rows need
// not exist.
void TstModbusTcpTransport::portTexts() {
    QFETCH(QString, port);
    QFETCH(QString, name);
    QFETCH(QString, error);
    const auto made = makeTransport(port, {});
    if (!made) {
        const QString& why = made.failure().why;
        // The check for a non-empty error catches a row that expected a transport but got none,
        // since contains("") would be true.
        QVERIFY2(!error.isEmpty() && why.contains(error), qPrintable(why));
        QCOMPARE(made.failure().code, ExitUsage);
        return;
    }
    // The opposite case: a transport was made although the row expects a failure.
    QVERIFY(error.isEmpty());
    QCOMPARE((*made)->name(), name);
}

QTEST_GUILESS_MAIN(TstModbusTcpTransport)
#include "tst_modbustcptransport.moc"
