/*
 * Checks the PEM files for a TLS connection before it is made and puts OpenSSL's verdict on the
 * peer's certificate into words afterwards. mqttTlsProblem goes from the CA file to the client
 * certificate to its key and returns the first problem found, naming the option concerned. Each
 * file is read whole through QFile and parsed from a memory BIO. OpenSSL collects errors in a
 * queue per thread, so the failures expected here empty it before returning.
 */
#include "serve/mqtttls.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace {

// The free function is a template argument, so the deleter has no state and no pointer to it is
// stored per object.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// The newest OpenSSL error as text, the queue emptied.
QString opensslError() {
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (e == 0)
        return u"not PEM"_qs;
    // An error code without a registered text gives a null pointer, which fromUtf8 turns into an
    // empty string.
    return QString::fromUtf8(ERR_reason_error_string(e));
}

Bio openFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return nullptr;
    }
    // BIO_write copies the bytes, so the BIO outlives both the array and the file. An empty file
    // still gives a BIO, and the lack of PEM data shows up in the caller.
    const QByteArray bytes = file.readAll();
    Bio bio(BIO_new(BIO_s_mem()));
    BIO_write(bio.get(), bytes.constData(), int(bytes.size()));
    return bio;
}

// Counts the passphrase requests and answers none, so that a protected key fails to load.
int askedForPassphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return 0;
}

QString caProblem(const QString& path) {
    QString error;
    const Bio bio = openFile(path, &error);
    if (!bio)
        return error;
    int count = 0;
    // Each call takes the next certificate, so a bundle of three counts 3. The loop ends at the
    // first call that yields none.
    while (Cert cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
        ++count;
    ERR_clear_error(); // the end of the file reads as an error
    return count == 0 ? u"no PEM certificate in it"_qs : QString();
}

QString timeText(const ASN1_TIME* time) {
    Bio bio(BIO_new(BIO_s_mem()));
    ASN1_TIME_print(bio.get(), time);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, without a terminating zero: the size is needed,
    // and the text must be copied before the BIO goes.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, qsizetype(size));
}

} // namespace

QString mqttTlsProblem(const MqttTls& tls) {
    if (!tls.caFile.isEmpty())
        if (const QString why = caProblem(tls.caFile); !why.isEmpty())
            return u"--mqtt-ca %1: %2"_qs.arg(tls.caFile, why);
    if (tls.certFile.isEmpty() || tls.keyFile.isEmpty())
        return {};

    QString error;
    Bio certBio = openFile(tls.certFile, &error);
    if (!certBio)
        return u"--mqtt-cert %1: %2"_qs.arg(tls.certFile, error);
    const Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        return u"--mqtt-cert %1: no PEM certificate in it (%2)"_qs.arg(tls.certFile,
                                                                       opensslError());
    // A negative result means that the end of validity is not later than now.
    if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0)
        return u"--mqtt-cert %1: the certificate expired on %2"_qs.arg(
            tls.certFile, timeText(X509_get0_notAfter(cert.get())));

    Bio keyBio = openFile(tls.keyFile, &error);
    if (!keyBio)
        return u"--mqtt-key %1: %2"_qs.arg(tls.keyFile, error);
    bool asked = false;
    // With neither a callback nor an argument OpenSSL would ask for the passphrase on the
    // terminal, and an unattended start would hang there.
    const Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, askedForPassphrase, &asked));
    if (!key && asked) {
        ERR_clear_error();
        return u"--mqtt-key %1: the key has a passphrase; serve runs unattended and takes a key "
               "without one (openssl pkey -in KEY -out PLAIN-KEY)"_qs.arg(tls.keyFile);
    }
    if (!key)
        return u"--mqtt-key %1: no PEM private key in it (%2)"_qs.arg(tls.keyFile, opensslError());
    // Compares the public key in the certificate with the one belonging to the private key.
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return u"--mqtt-key %1 is not the key of the certificate in --mqtt-cert %2"_qs.arg(
            tls.keyFile, tls.certFile);
    }
    return {};
}

QString mqttTlsVerifyFailure(void* ssl) {
    if (!ssl)
        return {};
    const long result = SSL_get_verify_result(static_cast<SSL*>(ssl));
    if (result == X509_V_OK)
        return {};
    return QString::fromUtf8(X509_verify_cert_error_string(result));
}
