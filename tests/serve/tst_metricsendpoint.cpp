// The /metrics endpoint over HTTP: its request heads, each of its bounds on a loopback socket
// in virtual time, requests sent together answered in turns beside a poll, a client that does
// not read its responses held, curl as a client, and Debian's prometheus scraping it and read
// back through its query API (promtool checks the served text).
#include "master/modbusmaster.h"
#include "platform/qttimer.h"
#include "serve/descriptorlimit.h"
#include "serve/httprequesthead.h"
#include "serve/metricsendpoint.h"
#include "serve/servemetrics.h"
#include "serve/serveservice.h"
#include "serve/stationpoller.h"
#include "servers.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kSocketWaitMs = 5000;
const QByteArray kGet = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// station/channel -> value of the mk64d_temperature_celsius series Prometheus holds.
QMap<QString, QString> temperatures(Prometheus& prometheus) {
    QMap<QString, QString> out;
    const auto doc = QJsonDocument::fromJson(prometheus.query("mk64d_temperature_celsius"));
    for (const auto& item : doc.object().value("data").toObject().value("result").toArray()) {
        const auto metric = item.toObject().value("metric").toObject();
        out[metric.value("station").toString() + "/" + metric.value("channel").toString()] =
            item.toObject().value("value").toArray().at(1).toString();
    }
    return out;
}

// A client on a plain socket: writes what a test gives and keeps what comes back.
class RawClient {
public:
    explicit RawClient(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() {
        return QTest::qWaitFor([this] { return socket.state() == QTcpSocket::ConnectedState; },
                               kSocketWaitMs);
    }
    void send(const QByteArray& bytes) {
        // Which requests were HEAD: their responses have no body.
        for (const auto& line : bytes.split('\n'))
            if (line.contains(" HTTP/1.") && !line.contains(':'))
                headRequests.append(line.startsWith("HEAD "));
        socket.write(bytes);
        socket.flush();
    }
    // Waits until `count` whole responses (head and Content-Length body) have come.
    bool responses(int count) {
        return QTest::qWaitFor([&] { return complete() >= count || closed; }, kSocketWaitMs) &&
               complete() >= count;
    }
    bool waitClosed() {
        return QTest::qWaitFor([this] { return closed; }, kSocketWaitMs);
    }
    // The status codes of the whole responses received, in order.
    QList<int> statuses() const {
        QList<int> out;
        for (qsizetype at = 0; at < received.size();) {
            const qsizetype end = responseEnd(at, headRequests.value(out.size()));
            if (end < 0)
                break;
            out.append(received.mid(at + 9, 3).toInt());
            at = end;
        }
        return out;
    }
    QByteArray firstHead() const { return received.left(received.indexOf("\r\n\r\n") + 4); }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

private:
    QList<bool> headRequests;
    int complete() const { return int(statuses().size()); }
    qsizetype responseEnd(qsizetype at, bool bodyless) const {
        const qsizetype headEnd = received.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return -1;
        const QByteArray head = received.mid(at, headEnd - at).toLower();
        const qsizetype field = head.indexOf("\r\ncontent-length:");
        const qsizetype length =
            field < 0 ? 0 : head.mid(field + 17).split('\r').value(0).trimmed().toLongLong();
        const qsizetype end = headEnd + 4 + (bodyless ? 0 : length);
        return end <= received.size() ? end : -1;
    }
};

// An endpoint on a loopback port with virtual-time timers and small numbers to fill.
struct Fixture {
    explicit Fixture(HttpLimits limits = {})
        : endpoint([] { return QByteArray("mk64d_port_open{line=\"x\"} 1\n"); }, clock, limits) {
        port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    }
    // A connected client, below the server's bound.
    std::unique_ptr<RawClient> client() {
        const auto before = endpoint.connectionCount();
        auto made = std::make_unique<RawClient>(port);
        // The server has taken it over once it counts it.
        if (!made->connected() ||
            !QTest::qWaitFor([&] { return endpoint.connectionCount() > before; }, kSocketWaitMs))
            return nullptr;
        return made;
    }
    // Lets sockets and the server catch up after virtual time moved.
    void settle() { QTest::qWait(50); }

    VirtualClock clock;
    MetricsEndpoint endpoint;
    quint16 port = 0;
};

// curl with `arguments` as a child, the event loop running while it talks to the endpoint.
struct CurlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
CurlRun runCurl(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess curl;
    curl.start("curl", arguments);
    CurlRun run;
    if (!curl.waitForStarted())
        return run;
    if (!input.isNull()) {
        curl.write(input);
        curl.closeWriteChannel();
    }
    if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, kWaitMs))
        curl.kill();
    run.exitCode = curl.state() == QProcess::NotRunning ? curl.exitCode() : -1;
    run.out = curl.readAllStandardOutput();
    run.err = curl.readAllStandardError();
    return run;
}

} // namespace

class tst_MetricsEndpoint : public QObject {
    Q_OBJECT
private slots:
    void readsRequestHeads_data();
    void readsRequestHeads();
    void answersEachRequest_data();
    void answersEachRequest();
    void answersAClientThatEndedItsSide_data();
    void answersAClientThatEndedItsSide();
    void slowHeadsAndIdleConnectionsAreClosed_data();
    void slowHeadsAndIdleConnectionsAreClosed();
    void fullServerClosesTheIdlestConnection();
    void requestsSentTogetherTakeTurnsBesideThePoll_data();
    void requestsSentTogetherTakeTurnsBesideThePoll();
    void clientThatDoesNotReadIsHeld_data();
    void clientThatDoesNotReadIsHeld();
    void descriptorLimit_data();
    void descriptorLimit();
    void raiseLiftsTheSoftLimit();
    void servesTheExposition();
    void curlTalksToIt();
    void prometheusReadsTheTemperatures();
};

void tst_MetricsEndpoint::readsRequestHeads_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status"); // 0 for a head read
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<bool>("hasBody");

    const QByteArray host = "Host: h\r\n";
    QTest::newRow("HTTP/1.1 keeps")
        << "GET /metrics HTTP/1.1\r\n" + host + "\r\n"
        << 0 << QByteArray("GET") << QByteArray("/metrics") << true << false;
    QTest::newRow("close asked") << "GET /metrics HTTP/1.1\r\n" + host +
                                        "Connection: Keep-Alive, Close\r\n\r\n"
                                 << 0 << QByteArray("GET") << QByteArray("/metrics") << false
                                 << false;
    QTest::newRow("HTTP/1.0 closes")
        << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 0 << QByteArray("GET")
        << QByteArray("/metrics") << false << false;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("HEAD / HTTP/1.0\r\nconnection: "
                      "keep-alive\r\n\r\n")
        << 0 << QByteArray("HEAD") << QByteArray("/") << true << false;
    QTest::newRow("HTTP/1.2 is 1.1")
        << "GET /metrics HTTP/1.2\r\n" + host + "\r\n"
        << 0 << QByteArray("GET") << QByteArray("/metrics") << true << false;
    QTest::newRow("query and bare LF")
        << QByteArray("GET /metrics?x=1 HTTP/1.1\nHost: h\n\n") << 0 << QByteArray("GET")
        << QByteArray("/metrics") << true << false;
    QTest::newRow("absolute form")
        << "GET http://h:9464/metrics HTTP/1.1\r\n" + host + "\r\n"
        << 0 << QByteArray("GET") << QByteArray("/metrics") << true << false;
    QTest::newRow("content length") << "POST /m HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n"
                                    << 0 << QByteArray("POST") << QByteArray("/m") << true << true;
    QTest::newRow("content length 0")
        << "PUT /m HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"
        << 0 << QByteArray("PUT") << QByteArray("/m") << true << false;
    QTest::newRow("chunked") << "POST /m HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"
                             << 0 << QByteArray("POST") << QByteArray("/m") << true << true;

    const QByteArray none;
    QTest::newRow("no Host in 1.1")
        << QByteArray("GET /metrics HTTP/1.1\r\n\r\n") << 400 << none << none << false << false;
    QTest::newRow("two Hosts") << "GET / HTTP/1.1\r\n" + host + host + "\r\n"
                               << 400 << none << none << false << false;
    QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505 << none << none << false
                            << false;
    QTest::newRow("no version") << QByteArray("GET /metrics\r\n\r\n") << 400 << none << none
                                << false << false;
    QTest::newRow("double space") << QByteArray("GET  /metrics HTTP/1.1\r\n\r\n") << 400 << none
                                  << none << false << false;
    QTest::newRow("relative target") << "GET metrics HTTP/1.1\r\n" + host + "\r\n"
                                     << 400 << none << none << false << false;
    QTest::newRow("folded field") << "GET / HTTP/1.1\r\n" + host + " more\r\n\r\n"
                                  << 400 << none << none << false << false;
    QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : h\r\n\r\n") << 400
                                        << none << none << false << false;
    QTest::newRow("control character") << "GET / HTTP/1.1\r\n" + host + "X: a\x01\r\n\r\n"
                                       << 400 << none << none << false << false;
    QTest::newRow("lengths disagree")
        << "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n"
        << 400 << none << none << false << false;
    QTest::newRow("length not a number")
        << "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n"
        << 400 << none << none << false << false;
}

void tst_MetricsEndpoint::readsRequestHeads() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    // The end is found however the head arrives: byte by byte, resuming the scan each time.
    qsizetype end = -1;
    for (qsizetype n = 1; n <= head.size() && end < 0; ++n) {
        end = HttpRequestHead::endOf(QByteArrayView(head).first(n), std::max<qsizetype>(0, n - 3));
        QCOMPARE(end < 0, n < head.size());
    }
    QCOMPARE(end, head.size());
    QCOMPARE(HttpRequestHead::endOf(QByteArray(head).chopped(1)), qsizetype(-1));

    int said = 0;
    const auto read = HttpRequestHead::parse(head, &said);
    QCOMPARE(read ? 0 : said, status);
    if (!read)
        return;
    QTEST(read->method, "method");
    QTEST(read->path, "path");
    QTEST(read->keepAlive, "keepAlive");
    QTEST(read->hasBody, "hasBody");
}

void tst_MetricsEndpoint::answersEachRequest_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QByteArray>("field"); // a header field of the first response
    QTest::addColumn<bool>("kept");        // the connection takes a next request

    const QByteArray host = "Host: 127.0.0.1\r\n";
    QTest::newRow("GET") << kGet << QList<int>{200}
                         << QByteArray("Content-Type: text/plain; version=0.0.4; charset=utf-8")
                         << true;
    QTest::newRow("HEAD") << "HEAD /metrics HTTP/1.1\r\n" + host + "\r\n"
                          << QList<int>{200} << QByteArray("Content-Length: 28") << true;
    QTest::newRow("not found") << "GET /other HTTP/1.1\r\n" + host + "\r\n"
                               << QList<int>{404} << QByteArray("Content-Length: 14") << true;
    QTest::newRow("PUT") << "PUT /metrics HTTP/1.1\r\n" + host + "\r\n"
                         << QList<int>{405} << QByteArray("Allow: GET, HEAD") << true;
    QTest::newRow("DELETE") << "DELETE /metrics HTTP/1.1\r\n" + host + "\r\n"
                            << QList<int>{405} << QByteArray("Allow: GET, HEAD") << true;
    QTest::newRow("POST with a body")
        << "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello" << QList<int>{405}
        << QByteArray("Connection: close") << false;
    // 1 GiB announced: refused at its head, nothing of the body is kept.
    QTest::newRow("GET with a body")
        << "GET /metrics HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n" +
               QByteArray(4096, 'x')
        << QList<int>{413} << QByteArray("Connection: close") << false;
    QTest::newRow("chunked body") << "GET /metrics HTTP/1.1\r\n" + host +
                                         "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
                                  << QList<int>{413} << QByteArray("Connection: close") << false;
    QTest::newRow("Connection: close")
        << "GET /metrics HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"
        << QList<int>{200} << QByteArray("Connection: close") << false;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << QList<int>{200}
                              << QByteArray("Connection: close") << false;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << QList<int>{200}
        << QByteArray("Connection: keep-alive") << true;
    QTest::newRow("two at once") << kGet + "HEAD /metrics HTTP/1.1\r\n" + host + "\r\n"
                                 << QList<int>{200, 200} << QByteArray("Content-Length: 28")
                                 << true;
    QTest::newRow("malformed") << QByteArray("HELLO\r\n\r\n") << QList<int>{400}
                               << QByteArray("Connection: close") << false;
    QTest::newRow("HTTP/2") << QByteArray("GET /metrics HTTP/2.0\r\n\r\n") << QList<int>{505}
                            << QByteArray("Connection: close") << false;
    QByteArray longHead = "GET /metrics HTTP/1.1\r\n" + host;
    while (longHead.size() <= 16 * 1024)
        longHead += "X-Filler: " + QByteArray(100, 'f') + "\r\n";
    QTest::newRow("head over 16 KiB")
        << longHead + "\r\n"
        << QList<int>{431} << QByteArray("Connection: close") << false;
    QTest::newRow("head never ends")
        << longHead + longHead << QList<int>{431} << QByteArray("Connection: close") << false;
    QByteArray fullHead = "GET /metrics HTTP/1.1\r\n" + host;
    while (fullHead.size() < 16 * 1024 - 200)
        fullHead += "X-Filler: " + QByteArray(100, 'f') + "\r\n";
    fullHead += "X: " + QByteArray(16 * 1024 - 2 - 5 - fullHead.size(), 'g') + "\r\n\r\n";
    QTest::newRow("head of exactly 16 KiB")
        << fullHead << QList<int>{200} << QByteArray("Content-Length: 28") << true;
}

void tst_MetricsEndpoint::answersEachRequest() {
    QFETCH(QByteArray, request);
    QFETCH(QList<int>, statuses);
    QFETCH(QByteArray, field);
    QFETCH(bool, kept);
    Fixture f;
    auto client = f.client();
    QVERIFY(client);
    client->send(request);
    QVERIFY2(client->responses(int(statuses.size())), client->received.left(200).constData());
    QCOMPARE(client->statuses(), statuses);
    QVERIFY2(client->firstHead().contains("\r\n" + field + "\r\n"),
             client->firstHead().constData());
    if (request.startsWith("HEAD"))
        QVERIFY(client->received.endsWith("\r\n\r\n"));

    if (kept) {
        client->send(kGet);
        QVERIFY(client->responses(int(statuses.size()) + 1));
        QCOMPARE(client->statuses().last(), 200);
        QVERIFY(client->received.endsWith("mk64d_port_open{line=\"x\"} 1\n"));
        QVERIFY(!client->closed);
    } else {
        // The server ends its side once the response is out, and nothing more is answered.
        QVERIFY(client->waitClosed());
        QCOMPARE(client->statuses(), statuses);
        QTRY_COMPARE(f.endpoint.connectionCount(), 0);
    }
}

// A client that ends its side after the request (`nc -N`, shutdown(SHUT_WR)) still gets the
// whole response before the close.
void tst_MetricsEndpoint::answersAClientThatEndedItsSide_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("HTTP/1.1") << kGet;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n");
    QTest::newRow("two at once") << kGet + kGet;
}

void tst_MetricsEndpoint::answersAClientThatEndedItsSide() {
    QFETCH(QByteArray, request);
    Fixture f;
    auto client = f.client();
    QVERIFY(client);
    client->send(request);
    QCOMPARE(::shutdown(int(client->socket.socketDescriptor()), SHUT_WR), 0);
    const int count = int(request.count("GET "));
    QVERIFY2(client->responses(count), client->received.left(200).constData());
    QCOMPARE(client->statuses(), QList<int>(count, 200));
    QVERIFY(client->received.endsWith("mk64d_port_open{line=\"x\"} 1\n"));
}

void tst_MetricsEndpoint::slowHeadsAndIdleConnectionsAreClosed_data() {
    QTest::addColumn<QList<QByteArray>>("pieces"); // sent one a second
    QTest::addColumn<int>("openMs");               // how long the server keeps it, from the start
    QTest::addColumn<QList<int>>("statuses");

    // A connection that never sends: closed with nothing said at the head time.
    QTest::newRow("silent") << QList<QByteArray>{} << 10000 << QList<int>{};
    // The head's time is not renewed by each byte that trickles in.
    QTest::newRow("trickling head")
        << QList<QByteArray>{"GET /metrics HTTP/1.1\r\n", "Host: h\r\n", "X-A: 1\r\n", "X-B: 2\r\n"}
        << 10000 << QList<int>{408};
    // An answered request leaves the connection idle: closed after the idle time.
    QTest::newRow("idle after a request") << QList<QByteArray>{kGet} << 30000 << QList<int>{200};
    // A second request restarts the idle time from its response.
    QTest::newRow("idle after two requests")
        << QList<QByteArray>{kGet, kGet} << 31000 << QList<int>{200, 200};
    // A request begun on a kept connection has the head time from its first byte.
    QTest::newRow("slow second head")
        << QList<QByteArray>{kGet, "GET /metrics HTTP/1.1\r\n"} << 11000 << QList<int>{200, 408};
}

void tst_MetricsEndpoint::slowHeadsAndIdleConnectionsAreClosed() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, openMs);
    QFETCH(QList<int>, statuses);
    Fixture f;
    auto client = f.client();
    QVERIFY(client);
    for (const auto& piece : pieces) {
        client->send(piece);
        QVERIFY(QTest::qWaitFor([&] { return client->socket.bytesToWrite() == 0; }, kSocketWaitMs));
        f.settle();
        f.clock.advance(1000);
    }
    f.clock.advanceTo(openMs - 1);
    f.settle();
    QVERIFY2(!client->closed, "closed too early");
    QCOMPARE(f.endpoint.connectionCount(), 1);
    f.clock.advanceTo(openMs);
    QVERIFY(client->waitClosed());
    QCOMPARE(client->statuses(), statuses);
    QTRY_COMPARE(f.endpoint.connectionCount(), 0);
}

void tst_MetricsEndpoint::fullServerClosesTheIdlestConnection() {
    HttpLimits limits;
    limits.maxConnections = 4;
    Fixture f(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < limits.maxConnections; ++i) {
        clients.push_back(f.client());
        QVERIFY(clients.back());
        QTRY_COMPARE(f.endpoint.connectionCount(), i + 1);
    }
    // The first is the oldest but has just been answered: the second is idle longest.
    clients[0]->send(kGet);
    QVERIFY(clients[0]->responses(1));

    RawClient scrape(f.port);
    QVERIFY(scrape.connected());
    QVERIFY(clients[1]->waitClosed());
    scrape.send(kGet);
    QVERIFY(scrape.responses(1));
    QCOMPARE(scrape.statuses(), QList<int>{200});
    QCOMPARE(f.endpoint.connectionCount(), limits.maxConnections);
    for (const int i : {0, 2, 3})
        QVERIFY2(!clients[i]->closed, qPrintable(QString::number(i)));

    // A flood of new connections never takes the server beyond its bound.
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 20; ++i)
        flood.push_back(std::make_unique<RawClient>(f.port));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::count_if(flood.begin(), flood.end(), [](const auto& c) {
                       return c->closed;
                   }) == 20 - limits.maxConnections;
        },
        kSocketWaitMs));
    QCOMPARE(f.endpoint.connectionCount(), limits.maxConnections);
}

// Virtual time stands for the work: each answer costs 1 ms of it. A poll request that falls due
// while a turn of the event loop answers requests goes out only when that turn ends, late by what
// the turn had still to do. Each connection gets one request answered per turn, so the poll is
// late by at most one answer per connection however many requests the clients sent at once, and
// no turn answers more than 16.
void tst_MetricsEndpoint::requestsSentTogetherTakeTurnsBesideThePoll_data() {
    QTest::addColumn<int>("clients");  // each sends its requests in one write
    QTest::addColumn<int>("together"); // requests in that write
    QTest::addColumn<int>("mostInAPass");
    QTest::newRow("two clients") << 2 << 300 << 3; // 12.6 KiB each, and the scrape
    QTest::newRow("thirty clients") << 30 << 40 << 16;
}

void tst_MetricsEndpoint::requestsSentTogetherTakeTurnsBesideThePoll() {
    QFETCH(int, clients);
    QFETCH(int, together);
    QFETCH(int, mostInAPass);
    VirtualClock clock;
    SimLineTransport line(clock);
    line.addModule(1);
    line.addModule(2);
    ModbusMaster master(line, clock, clock, MasterSettings{200, 0});
    PollPlan plan;
    plan.stations = {1, 2};
    plan.names = {"temp-ch1", "temp-ch2"};
    plan.intervalMs = 20;
    const auto unixMs = [&] { return 1798712510000 + clock.now(); };
    StationPoller poller(line, master, clock, clock, unixMs, plan);
    ServeMetrics metrics(line.name());
    ServeService service(poller, metrics, nullptr, unixMs);

    bool inTurn = false;
    int answeredThisPass = 0;
    HttpLimits limits;
    limits.headTimeoutMs = limits.idleTimeoutMs = 3600000; // virtual time runs fast here
    MetricsEndpoint endpoint(
        [&] {
            inTurn = true;
            ++answeredThisPass;
            clock.advance(1);
            return metrics.exposition();
        },
        clock, limits);
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    QVERIFY(port != 0);
    QList<std::pair<qint64, bool>> pollSent; // virtual time in µs, within a turn
    connect(&poller, &StationPoller::requestSent, [&] {
        pollSent.append({clock.nowUs(), inTurn});
    });
    service.start();

    std::vector<std::unique_ptr<RawClient>> pipelining;
    for (int i = 0; i < clients; ++i) {
        pipelining.push_back(std::make_unique<RawClient>(port));
        QVERIFY(pipelining.back()->connected());
    }
    RawClient scrape(port);
    QVERIFY(scrape.connected());
    for (auto& client : pipelining)
        client->send(kGet.repeated(together));
    QVERIFY(QTest::qWaitFor([&] {
        return std::all_of(pipelining.begin(), pipelining.end(),
                           [](const auto& c) { return c->socket.bytesToWrite() == 0; });
    }));
    scrape.send(kGet);

    int mostAnswered = 0; // in one pass of the event loop
    qint64 mostLate = 0;
    int othersBeforeTheScrape = -1;
    const auto others = [&] {
        int n = 0;
        for (const auto& client : pipelining)
            n += int(client->statuses().size());
        return n;
    };
    const auto done = [&] {
        return scrape.statuses().size() == 1 && others() == clients * together;
    };
    for (int pass = 0; pass < 200000 && !done(); ++pass) {
        const auto firstSent = pollSent.size();
        inTurn = false;
        answeredThisPass = 0;
        QCoreApplication::processEvents();
        mostAnswered = std::max(mostAnswered, answeredThisPass);
        for (auto i = firstSent; i < pollSent.size(); ++i)
            if (pollSent[i].second)
                mostLate = std::max(mostLate, clock.nowUs() - pollSent[i].first);
        if (othersBeforeTheScrape < 0 && scrape.statuses().size() == 1)
            othersBeforeTheScrape = others();
        clock.advance(1);
    }
    QVERIFY(done());
    for (const auto& client : pipelining)
        QCOMPARE(client->statuses(), QList<int>(together, 200));
    QCOMPARE(mostAnswered, mostInAPass);
    QVERIFY2(mostLate < mostInAPass * 1000, qPrintable(QString("%1 µs").arg(mostLate)));
    // The scrape that came last was answered in turn, not after all that came before it.
    QVERIFY2(othersBeforeTheScrape < clients * together / 4,
             qPrintable(QString::number(othersBeforeTheScrape)));
    // The poll kept its times: those of the same poll alone.
    VirtualClock aloneClock;
    SimLineTransport aloneLine(aloneClock);
    aloneLine.addModule(1);
    aloneLine.addModule(2);
    ModbusMaster aloneMaster(aloneLine, aloneClock, aloneClock, MasterSettings{200, 0});
    StationPoller alone(aloneLine, aloneMaster, aloneClock, aloneClock, unixMs, plan);
    QList<qint64> aloneSent;
    connect(&alone, &StationPoller::requestSent, [&] { aloneSent.append(aloneClock.nowUs()); });
    alone.start();
    aloneClock.advanceToUs(clock.nowUs());
    QCOMPARE(pollSent.size(), aloneSent.size());
    for (qsizetype i = 0; i < pollSent.size(); ++i)
        QCOMPARE(pollSent[i].first, aloneSent[i]);
}

// A client that sends requests and does not read the responses: once more than 64 KiB of them
// wait, it is read no further; it is closed after the idle time unless it takes them, and
// everything it asked is answered once it does. A scrape beside it is answered meanwhile.
void tst_MetricsEndpoint::clientThatDoesNotReadIsHeld_data() {
    QTest::addColumn<bool>("readsLater");
    QTest::newRow("never reads") << false;
    QTest::newRow("reads later") << true;
}

void tst_MetricsEndpoint::clientThatDoesNotReadIsHeld() {
    QFETCH(bool, readsLater);
    VirtualClock clock;
    int answered = 0;
    const QByteArray page = QByteArray("mk64d_x 1\n").repeated(2000); // 20 KB
    MetricsEndpoint endpoint(
        [&] {
            ++answered;
            return page;
        },
        clock);
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    QVERIFY(port != 0);

    // Our side reads nothing until told, and its system buffer stays at its default.
    constexpr int kAsked = 390; // all but fills the server's 16 KiB read buffer
    RawClient slow(port);
    QVERIFY(slow.connected());
    slow.socket.setReadBufferSize(1);
    QObject::disconnect(&slow.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    slow.send(kGet.repeated(kAsked));
    QVERIFY(QTest::qWaitFor([&] { return answered > 0; }, kSocketWaitMs));
    int before = -1;
    while (before != answered) { // until it stops answering
        before = answered;
        QTest::qWait(200);
    }
    // 64 KiB of responses wait in the server, some hundreds of KiB more in the two systems.
    QVERIFY2(answered >= 4 && answered < 60, qPrintable(QString::number(answered)));

    clock.advance(1000);
    RawClient scrape(port);
    QVERIFY(scrape.connected());
    scrape.send(kGet);
    QVERIFY(scrape.responses(1));
    QCOMPARE(answered, before + 1);

    if (readsLater) {
        QObject::connect(&slow.socket, &QTcpSocket::readyRead,
                         [&] { slow.received += slow.socket.readAll(); });
        slow.socket.setReadBufferSize(0);
        slow.received += slow.socket.readAll();
        QVERIFY(QTest::qWaitFor([&] { return slow.statuses().size() == kAsked; }, kWaitMs));
        QCOMPARE(slow.statuses(), QList<int>(kAsked, 200));
        QCOMPARE(answered, kAsked + 1);
        QVERIFY(!slow.closed);
    } else {
        clock.advanceTo(HttpLimits{}.idleTimeoutMs - 1);
        QTest::qWait(50);
        QVERIFY(!slow.closed);
        clock.advance(1);
        // The scrape, answered a second later, is still kept.
        QVERIFY(QTest::qWaitFor([&] { return endpoint.connectionCount() == 1; }, kSocketWaitMs));
        // Reset, not closed behind responses that will never be delivered: the client sees it
        // at once, and no system keeps them.
        const int fd = int(slow.socket.socketDescriptor());
        QVERIFY(QTest::qWaitFor(
            [&] {
                pollfd end{fd, POLLRDHUP, 0};
                return ::poll(&end, 1, 0) == 1 && (end.revents & (POLLERR | POLLHUP));
            },
            kSocketWaitMs));
        QCOMPARE(answered, before + 1);
    }
}

void tst_MetricsEndpoint::descriptorLimit_data() {
    QTest::addColumn<qint64>("soft");
    QTest::addColumn<qint64>("open");
    QTest::addColumn<int>("connections");

    QTest::newRow("plenty") << qint64(1024) << qint64(15) << 64;
    QTest::newRow("exactly enough") << qint64(95) << qint64(15) << 64;
    QTest::newRow("soft limit 64") << qint64(64) << qint64(15) << 64 - 15 - 16;
    QTest::newRow("nothing left") << qint64(20) << qint64(15) << 1;
    QTest::newRow("no limit known") << qint64(-1) << qint64(-1) << 64;
}

void tst_MetricsEndpoint::descriptorLimit() {
    QFETCH(qint64, soft);
    QFETCH(qint64, open);
    DescriptorLimit limit;
    limit.soft = soft;
    limit.hard = soft;
    limit.open = open;
    QTEST(limit.httpConnections(64), "connections");
}

// raise() lifts a lowered soft limit to the hard one and counts what is open.
void tst_MetricsEndpoint::raiseLiftsTheSoftLimit() {
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max == RLIM_INFINITY)
        QSKIP("the hard limit is unlimited here");
    // The limit as it was for the tests after this one, whatever fails here.
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &before); });
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto raised = DescriptorLimit::raise();
    QCOMPARE(raised.soft, qint64(before.rlim_max));
    QCOMPARE(raised.hard, qint64(before.rlim_max));
    QVERIFY(raised.open >= 3 && raised.open < 256);
    rlimit now{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &now), 0);
    QCOMPARE(now.rlim_cur, before.rlim_max);
}

void tst_MetricsEndpoint::servesTheExposition() {
    ServeMetrics metrics("/dev/ttyUSB0");
    metrics.reading({1, "temp-ch1", 253, 1000});
    QtTimerFactory timers;
    MetricsEndpoint endpoint([&] { return metrics.exposition(); }, timers);
    QString error;
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, &error);
    QVERIFY2(port != 0, qPrintable(error));

    auto answer = httpGet(port, "/metrics");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("text/plain; version=0.0.4"));
    QVERIFY(answer.body.contains("mk64d_temperature_celsius{line=\"/dev/ttyUSB0\",station=\"1\","
                                 "channel=\"1\"} 25.3\n"));
    // Each scrape shows the state of its moment.
    metrics.reading({1, "temp-ch1", std::uint16_t(-2048), 2000});
    answer = httpGet(port, "/metrics");
    QVERIFY(!answer.body.contains("mk64d_temperature_celsius{"));
    QCOMPARE(httpGet(port, "/other").status, 404);

    // A port in use is refused with a reason.
    MetricsEndpoint second([] { return QByteArray(); }, timers);
    QCOMPARE(second.listen({QHostAddress::LocalHost, port}, &error), quint16(0));
    QVERIFY(error.contains(QString::number(port)));
}

void tst_MetricsEndpoint::curlTalksToIt() {
    if (QStandardPaths::findExecutable("curl").isEmpty())
        QSKIP("curl is not installed");
    Fixture f;
    QVERIFY(f.port != 0);
    const QString url = QString("http://127.0.0.1:%1/metrics").arg(f.port);

    // Two scrapes over one kept connection.
    auto run = runCurl({"-sv", url, url});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("mk64d_port_open{line=\"x\"} 1\n").repeated(2));
    QVERIFY2(run.err.contains("Re-using existing connection"), run.err.constData());

    run = runCurl({"-s", "-o", "/dev/null", "-w", "%{http_code} %header{allow}", "-X", "PUT", url});
    QCOMPARE(run.out, QByteArray("405 GET, HEAD"));
    run = runCurl({"-sI", url});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(run.out.contains("Content-Length: 28\r\n"));

    // An 8 MiB upload is refused at its head; curl reads the answer and stops sending.
    run = runCurl(
        {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "GET", "--data-binary", "@-", url},
        QByteArray(8 << 20, 'b'));
    QCOMPARE(run.out, QByteArray("413"));
    QTRY_COMPARE(f.endpoint.connectionCount(), 0);
}

void tst_MetricsEndpoint::prometheusReadsTheTemperatures() {
    ServeMetrics metrics("/dev/ttyUSB0");
    metrics.setPortOpen(true);
    metrics.reading({1, "temp-ch1", 253, 1000});
    metrics.reading({1, "temp-ch2", 248, 1000});
    metrics.reading({2, "temp-ch1", std::uint16_t(-15), 1000});
    metrics.reading({2, "temp-ch2", std::uint16_t(-2048), 1000});
    QtTimerFactory timers;
    MetricsEndpoint endpoint([&] { return metrics.exposition(); }, timers);
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    QVERIFY(port != 0);

    Prometheus prometheus(port);
    QVERIFY2(prometheus.start(), prometheus.log().constData());
    const QMap<QString, QString> expected{{"1/1", "25.3"}, {"1/2", "24.8"}, {"2/1", "-1.5"}};
    QTRY_COMPARE_WITH_TIMEOUT(temperatures(prometheus), expected, kWaitMs);
    // Prometheus keeps its connection for the next scrapes: one, not one per scrape.
    QCOMPARE(endpoint.connectionCount(), 1);

    // What Prometheus scraped passes its own checker.
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    QVERIFY(promtool.waitForStarted());
    promtool.write(httpGet(port, "/metrics").body);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(20000));
    const auto said = promtool.readAll();
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

QTEST_GUILESS_MAIN(tst_MetricsEndpoint)
#include "tst_metricsendpoint.moc"
