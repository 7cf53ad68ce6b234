/*
 * Puts together the broker login from the address, a password file and the environment.
 * mqttLogin() chooses the source and calls readPasswordFile() when a file is named; a failure in
 * either returns nothing and puts the reason in `error`, which may be null.
 */
#include "serve/mqttcredentials.h"

#include <QFile>
#include <QFileInfo>

namespace {

// MQTT carries a password of at most 65535 bytes.
constexpr qsizetype kPasswordMaxBytes = 65535;

#ifdef Q_OS_UNIX
// The permission bits as chmod writes them (0640).
QString octalMode(QFileDevice::Permissions p) {
    const uint bits = uint(p);
    // Qt keeps owner, group and other permissions in separate hex digits, with another digit for
    // the current user that is skipped here. Owner read and write with group read is 0x6040, which
    // gives 6, 4 and 0: "0640".
    const uint mode = ((bits >> 12) & 7) << 6 | ((bits >> 4) & 7) << 3 | (bits & 7);
    return QString::number(mode, 8).rightJustified(4, u'0');
}
#endif

} // namespace

std::optional<QByteArray> readPasswordFile(const QString& path, QString* error,
                                           const QString& credentialsDirectory) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = u"--mqtt-password-file %1: %2"_qs.arg(path, why);
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(u"no such file"_qs);
    if (!info.isFile())
        return fail(u"not a file"_qs);
#ifdef Q_OS_UNIX
    // The directories are compared with symbolic links resolved. The file must lie directly in the
    // credentials directory; one in a subdirectory gets the ordinary permission check.
    const bool credential =
        !credentialsDirectory.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() ==
                                               QFileInfo(credentialsDirectory).canonicalFilePath();
    if (!credential && info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(u"other users can read it (mode %1): a password file is for its owner "
                    "alone (chmod 600 %2), or a systemd credential"_qs.arg(
                        octalMode(info.permissions()), path));
#else
    Q_UNUSED(credentialsDirectory)
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The first line and one byte more, to tell a line that is too long.
    QByteArray line = file.read(kPasswordMaxBytes + 2);
    // The 65537 bytes read leave room for the longest password and "\r\n". A longer line is still
    // over the limit after the cuts below and is refused, not shortened.
    if (const auto end = line.indexOf('\n'); end >= 0)
        line.truncate(end);
    // One carriage return goes, for files with Windows line ends; spaces stay part of the
    // password.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kPasswordMaxBytes)
        return fail(
            u"the first line is longer than the %1 bytes MQTT allows"_qs.arg(kPasswordMaxBytes));
    if (line.isEmpty())
        return fail(u"no password on the first line"_qs);
    return line;
}

std::optional<MqttLogin> mqttLogin(const MqttTarget& target, const QString& passwordFile,
                                   const std::optional<QByteArray>& environmentPassword,
                                   QString* error, const QString& credentialsDirectory) {
    MqttLogin login;
    login.user = target.user;
    if (!passwordFile.isEmpty()) {
        login.password = readPasswordFile(passwordFile, error, credentialsDirectory);
        // A named file that fails ends the login, with `error` already filled; the environment is
        // not tried instead.
        if (!login.password)
            return std::nullopt;
    } else if (environmentPassword && !environmentPassword->isEmpty()) {
        login.password = environmentPassword;
    }
    // The publisher sets a login only when there is a user, so a password alone would be left out
    // without a word. A user without a password is accepted.
    if (login.password && login.user.isEmpty()) {
        if (error)
            *error = u"a password (%1) needs a user in the address: mqtt://USER@HOST/PREFIX"_qs.arg(
                passwordFile.isEmpty() ? QString::fromLatin1(kMqttPasswordVariable)
                                       : u"--mqtt-password-file"_qs);
        return std::nullopt;
    }
    return login;
}
