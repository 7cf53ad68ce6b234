// The /metrics endpoint over HTTP, scraped by Debian's prometheus on loopback and read back
// through its query API; promtool checks the served text.
#include "serve/metricsendpoint.h"
#include "serve/servemetrics.h"
#include "servers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;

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

} // namespace

class tst_MetricsEndpoint : public QObject {
    Q_OBJECT
private slots:
    void servesTheExposition();
    void prometheusReadsTheTemperatures();
};

void tst_MetricsEndpoint::servesTheExposition() {
    ServeMetrics metrics("/dev/ttyUSB0");
    metrics.reading({1, "temp-ch1", 253, 1000});
    MetricsEndpoint endpoint([&] { return metrics.exposition(); });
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
    MetricsEndpoint second([] { return QByteArray(); });
    QCOMPARE(second.listen({QHostAddress::LocalHost, port}, &error), quint16(0));
    QVERIFY(error.contains(QString::number(port)));
}

void tst_MetricsEndpoint::prometheusReadsTheTemperatures() {
    ServeMetrics metrics("/dev/ttyUSB0");
    metrics.setPortOpen(true);
    metrics.reading({1, "temp-ch1", 253, 1000});
    metrics.reading({1, "temp-ch2", 248, 1000});
    metrics.reading({2, "temp-ch1", std::uint16_t(-15), 1000});
    metrics.reading({2, "temp-ch2", std::uint16_t(-2048), 1000});
    MetricsEndpoint endpoint([&] { return metrics.exposition(); });
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    QVERIFY(port != 0);

    Prometheus prometheus(port);
    QVERIFY2(prometheus.start(), prometheus.log().constData());
    const QMap<QString, QString> expected{{"1/1", "25.3"}, {"1/2", "24.8"}, {"2/1", "-1.5"}};
    QTRY_COMPARE_WITH_TIMEOUT(temperatures(prometheus), expected, kWaitMs);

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
