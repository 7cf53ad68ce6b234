// The broker's address and login: what an mqtt:// or mqtts:// address may hold (never a
// password), which prefixes can begin a published topic, and the password from a file that
// only its owner may read or from the environment.
#include "serve/mqttcredentials.h"
#include "serve/mqtttarget.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_MqttCredentials : public QObject {
    Q_OBJECT
private slots:
    void target_data();
    void target();
    void refusedTarget_data();
    void refusedTarget();
    void passwordFile_data();
    void passwordFile();
    void login_data();
    void login();

private:
    QTemporaryDir dir;
    // A file in the test's folder with `content` and the permission bits `mode`.
    QString file(const QString& name, const QByteArray& content, QFile::Permissions mode);
};

QString tst_MqttCredentials::file(const QString& name, const QByteArray& content,
                                  QFile::Permissions mode) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.close();
    f.setPermissions(mode);
    return f.fileName();
}

void tst_MqttCredentials::target_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");

    QTest::newRow("plain") << "mqtt://broker/plant/line1"
                           << "broker" << 1883 << "plant/line1" << false << "";
    QTest::newRow("default prefix") << "mqtt://10.0.0.2:1884"
                                    << "10.0.0.2" << 1884 << "mk64d" << false << "";
    QTest::newRow("TLS port") << "mqtts://broker/p"
                              << "broker" << 8883 << "p" << true << "";
    QTest::newRow("TLS, own port, IPv6") << "mqtts://[::1]:9883/p/"
                                         << "::1" << 9883 << "p" << true << "";
    QTest::newRow("user") << "mqtt://mk64d-line1@broker/p"
                          << "broker" << 1883 << "p" << false << "mk64d-line1";
    QTest::newRow("user with an @") << "mqtts://ops%40plant@broker/p"
                                    << "broker" << 8883 << "p" << true << "ops@plant";
    QTest::newRow("$ inside a prefix") << "mqtt://b/plant/$line"
                                       << "b" << 1883 << "plant/$line" << false << "";
}

void tst_MqttCredentials::target() {
    QFETCH(QString, address);
    QString error;
    const auto target = parseMqttTarget(address, &error);
    QVERIFY2(target, qPrintable(error));
    QTEST(target->host, "host");
    QTEST(target->port, "port");
    QTEST(target->prefix, "prefix");
    QTEST(target->tls, "tls");
    QTEST(target->user, "user");
}

void tst_MqttCredentials::refusedTarget_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    const QString where = "--mqtt-password-file FILE or in the environment variable "
                          "MK64D_MQTT_PASSWORD";
    QTest::newRow("password") << "mqtt://alice:s3cret@broker/p" << where;
    QTest::newRow("empty password") << "mqtt://alice:@broker/p" << where;
    QTest::newRow("password alone") << "mqtts://:s3cret@broker/p" << where;
    QTest::newRow("password with a slash") << "mqtt://alice:pw1/pw2@broker/p"
                                           << "";
    QTest::newRow("password with an at") << "mqtt://alice:pw1@pw2@broker/p"
                                         << "";
    QTest::newRow("other scheme") << "tcp://broker/p"
                                  << "expected mqtt://";
    QTest::newRow("no host") << "mqtt:///p"
                             << "no host";
    QTest::newRow("query") << "mqtt://broker/p?x=1"
                           << "only user, host, port and prefix";
    QTest::newRow("wildcard") << "mqtt://broker/a/+/b"
                              << "no + or #";
    QTest::newRow("encoded wildcard") << "mqtt://broker/a%23"
                                      << "no + or #";
    QTest::newRow("$SYS") << "mqtt://broker/$SYS/mk64d"
                          << "cannot begin with $";
    QTest::newRow("$ alone") << "mqtt://broker/$"
                             << "cannot begin with $";
    QTest::newRow("NUL") << "mqtt://broker/plant%00line"
                         << "control characters (U+0000 at position 6)";
    QTest::newRow("line feed") << "mqtt://broker/a%0Ab"
                               << "control characters (U+000A";
    QTest::newRow("C1 control") << "mqtt://broker/a%C2%85"
                                << "control characters (U+0085";
}

void tst_MqttCredentials::refusedTarget() {
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!parseMqttTarget(address, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    for (const char* secret : {"s3cret", "pw1", "pw2"})
        QVERIFY2(!error.contains(secret), qPrintable("the refusal repeats the password: " + error));
}

void tst_MqttCredentials::passwordFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode"); // as chmod takes it
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("reason"); // empty: read

    QTest::newRow("one line") << QByteArray("s3cret pass\n") << 0600 << QByteArray("s3cret pass")
                              << "";
    QTest::newRow("no line end") << QByteArray("s3cret") << 0400 << QByteArray("s3cret") << "";
    QTest::newRow("CR LF, more lines")
        << QByteArray("s3cret\r\nnext\n") << 0600 << QByteArray("s3cret") << "";
    QTest::newRow("group may read")
        << QByteArray("s3cret\n") << 0640 << QByteArray() << "other users can read it (mode 0640)";
    QTest::newRow("all may read") << QByteArray("s3cret\n") << 0644 << QByteArray()
                                  << "other users can read it (mode 0644)";
    QTest::newRow("empty") << QByteArray() << 0600 << QByteArray() << "no password";
    QTest::newRow("empty first line")
        << QByteArray("\ns3cret\n") << 0600 << QByteArray() << "no password";
    QTest::newRow("longer than MQTT allows")
        << QByteArray(70000, 'x') << 0600 << QByteArray() << "longer than the 65535 bytes";
    // A systemd credential of newer systemd: mode 0440, an access list for the service alone.
    QTest::newRow("credential readable by its group")
        << QByteArray("s3cret\n") << 0440 << QByteArray("s3cret") << "";
}

void tst_MqttCredentials::passwordFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, password);
    QFETCH(QString, reason);
    // chmod's octal bits as Qt's flags: owner, group, others (with Qt's user bits as the owner's).
    QFile::Permissions permissions;
    const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                      QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                      QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    for (int i = 0; i < 9; ++i)
        if (mode & (0400 >> i))
            permissions |= bits[i];
    if (mode & 0400)
        permissions |= QFile::ReadUser;
    if (mode & 0200)
        permissions |= QFile::WriteUser;
    const QString path = file(QTest::currentDataTag(), content, permissions);
    QString error;
    const bool credential = QByteArray(QTest::currentDataTag()).startsWith("credential");
    const auto read = readPasswordFile(path, &error, credential ? dir.path() : QString());
    if (reason.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(*read, password);
    } else {
        QVERIFY(!read);
        QVERIFY2(error.contains(reason) && error.contains(path), qPrintable(error));
    }
}

void tst_MqttCredentials::login_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withFile");          // a good password file holding "from-file"
    QTest::addColumn<QByteArray>("environment"); // null: not set
    QTest::addColumn<QByteArray>("password");    // null: none
    QTest::addColumn<QString>("reason");         // empty: a login

    QTest::newRow("no login") << "mqtt://b/p" << false << QByteArray() << QByteArray() << "";
    QTest::newRow("user alone") << "mqtt://u@b/p" << false << QByteArray() << QByteArray() << "";
    QTest::newRow("file") << "mqtt://u@b/p" << true << QByteArray() << QByteArray("from-file")
                          << "";
    QTest::newRow("environment") << "mqtt://u@b/p" << false << QByteArray("from-env")
                                 << QByteArray("from-env") << "";
    QTest::newRow("the file before the environment")
        << "mqtt://u@b/p" << true << QByteArray("from-env") << QByteArray("from-file") << "";
    QTest::newRow("empty variable")
        << "mqtt://u@b/p" << false << QByteArray("") << QByteArray() << "";
    QTest::newRow("file, no user") << "mqtt://b/p" << true << QByteArray() << QByteArray()
                                   << "--mqtt-password-file) needs a user in the address";
    QTest::newRow("environment, no user") << "mqtt://b/p" << false << QByteArray("from-env")
                                          << QByteArray() << "MK64D_MQTT_PASSWORD) needs a user";
}

void tst_MqttCredentials::login() {
    QFETCH(QString, address);
    QFETCH(bool, withFile);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, password);
    QFETCH(QString, reason);
    const auto target = parseMqttTarget(address, nullptr);
    QVERIFY(target);
    const QString path =
        withFile ? file("password", "from-file\n",
                        QFile::ReadOwner | QFile::ReadUser | QFile::WriteOwner | QFile::WriteUser)
                 : QString();
    const std::optional<QByteArray> variable =
        environment.isNull() ? std::nullopt : std::optional(environment);
    QString error;
    const auto login = mqttLogin(*target, path, variable, &error);
    if (!reason.isEmpty()) {
        QVERIFY(!login);
        QVERIFY2(error.contains(reason), qPrintable(error));
        return;
    }
    QVERIFY2(login, qPrintable(error));
    QCOMPARE(login->user, target->user);
    QCOMPARE(login->password.has_value(), !password.isNull());
    if (login->password)
        QCOMPARE(*login->password, password);
}

QTEST_GUILESS_MAIN(tst_MqttCredentials)
#include "tst_mqttcredentials.moc"
