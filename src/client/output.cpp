#include "client/output.h"

#include "client/commandcontext.h"
#include "client/exitcode.h"

#include <QFileDevice>

#include <cerrno>
#include <csignal>

QString csvField(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString quoted = text;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

QString csvLine(const QStringList& fields) {
    QStringList escaped;
    for (const QString& field : fields)
        escaped << csvField(field);
    return escaped.join(',');
}

QString valueText(const RegisterName& reg, std::uint16_t raw) {
    return QString::fromStdString(decodeRegister(reg, raw).text);
}

QJsonValue jsonValue(const RegisterName& reg, std::uint16_t raw) {
    const RegisterValue value = decodeRegister(reg, raw);
    if (value.number)
        return *value.number;
    return QString::fromStdString(value.text);
}

QString nameOf(const RegisterName& reg) {
    return QString::fromLatin1(reg.name.data(), qsizetype(reg.name.size()));
}

std::optional<QString> flushFailure(QTextStream& stream) {
    errno = 0;
    stream.flush();
    const int osError = errno;
    if (stream.status() == QTextStream::Ok)
        return std::nullopt;
    // A write cut short (a file size limit, a disk that filled up part way) leaves Qt without
    // a reason of its own; the system's is in errno.
    if (osError != 0)
        return qt_error_string(osError);
    const auto* file = qobject_cast<const QFileDevice*>(stream.device());
    return file && file->error() != QFileDevice::NoError ? file->errorString()
                                                         : QStringLiteral("write failed");
}

int finishOutput(const CommandContext& context, const char* command, int code) {
    if (const auto why = flushFailure(context.out)) {
        context.err << "mk64d " << command << ": cannot write standard output: " << *why
                    << Qt::endl;
        return ExitDeviceError;
    }
    return code;
}

void reportBrokenPipes() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
