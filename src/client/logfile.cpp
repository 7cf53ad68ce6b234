#include "client/logfile.h"

#include "client/hangupwatch.h"

#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

} // namespace

LogFile::LogFile(QString path, QTextStream& err, QString who, QObject* parent)
    : QObject(parent), name(std::move(path)), err(err), who(std::move(who)),
      hangup(std::make_unique<HangupWatch>()) {
    connect(hangup.get(), &HangupWatch::hungUp, this, [this] {
        if (const auto why = reopen())
            this->err << this->who << ": cannot reopen " << name << ": " << *why << Qt::endl;
    });
}

LogFile::~LogFile() = default;

std::optional<QString> LogFile::open() {
    return openAt(true);
}

std::optional<QString> LogFile::writeHeader(const QString& record) {
    header = record.toUtf8() + kLineEnd;
    return writeBytes(header);
}

std::optional<QString> LogFile::reopen() {
    return openAt(false);
}

std::optional<QString> LogFile::openAt(bool truncate) {
    file.close();
    file.setFileName(name);
    // Unbuffered: each record is handed to the system as it is written, in one write.
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                      (truncate ? QIODevice::Truncate : QIODevice::Append);
    if (!file.open(mode))
        return file.errorString();
    whole = file.size();
    if (whole == 0 && !header.isEmpty())
        return writeBytes(header);
    return std::nullopt;
}

bool LogFile::stillThere() const {
#ifdef Q_OS_UNIX
    struct stat open {};
    struct stat named {};
    if (::fstat(file.handle(), &open) != 0 || ::stat(QFile::encodeName(name).constData(), &named))
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    // Windows does not move or delete a file that is open for writing.
    return QFileInfo::exists(name);
#endif
}

std::optional<QString> LogFile::write(const QString& record) {
    if (file.isOpen() && !stillThere()) {
        err << who << ": " << name << " was moved or deleted: writing a new " << name << Qt::endl;
        if (const auto why = openAt(false))
            return why;
    }
    return writeBytes(record.toUtf8() + kLineEnd);
}

std::optional<QString> LogFile::writeBytes(const QByteArray& bytes) {
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written == bytes.size()) {
        whole += written;
        return std::nullopt;
    }
    // A write cut short leaves Qt without a reason of its own; the system's is in errno.
    const int osError = errno;
    QString why = osError != 0                     ? qt_error_string(osError)
                  : file.error() != QFile::NoError ? file.errorString()
                                                   : QStringLiteral("write cut short");
    // The part of the record that went out is taken back: the file ends with a whole record.
    if (written > 0 && !file.resize(whole))
        why += " (the last record is incomplete: " + file.errorString() + ")";
    return why;
}
