#pragma once

#include <QString>

// TLS with an mqtts:// target: the broker's certificate is checked against `caFile`, or the
// system's CAs without one; a client certificate when both files are given.
struct MqttTls {
    QString caFile;
    QString certFile;
    QString keyFile;
};

// Why the files of `tls` cannot serve, or an empty text: a CA file without a certificate, a
// client certificate that cannot be read or has expired, a key with a passphrase (nobody is there
// to type it) or a key that is not the certificate's.
QString mqttTlsProblem(const MqttTls& tls);

// OpenSSL's verdict on the broker's certificate after a failed handshake on `ssl` (an SSL*), e.g.
// "certificate has expired"; empty when the certificate passed or was not looked at.
QString mqttTlsVerifyFailure(void* ssl);
