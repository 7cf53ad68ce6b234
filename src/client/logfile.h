#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTextStream;
class HangupWatch;

// A log of whole records (lines) in a file named by the user. Each record goes out in one
// write; a write cut short (a full disk, a file size limit) is undone, the file cut back to its
// last whole record, before the failure is returned. A file moved or deleted while it is written
// (log rotation) is made anew under its name, with the header, and that is told once on `err`;
// SIGHUP reopens it under its name too (what logrotate's postrotate sends).
class LogFile : public QObject {
    Q_OBJECT
public:
    // `who` begins what is told on `err` ("mk64d watch").
    LogFile(QString path, QTextStream& err, QString who, QObject* parent = nullptr);
    ~LogFile() override;

    // Creates or empties the file; the reason when it cannot.
    std::optional<QString> open();
    // Writes the first record, which also begins every file made anew under the name.
    std::optional<QString> writeHeader(const QString& record);
    // Writes `record` and its line end as one write; the reason when it did not all go out
    // (and nothing of it stays in the file).
    std::optional<QString> write(const QString& record);
    // Opens the file under its name again: appended to when it is the same file or another one
    // that has records, begun with the header when it is new or empty.
    std::optional<QString> reopen();
    const QString& path() const { return name; }

private:
    std::optional<QString> writeBytes(const QByteArray& bytes);
    std::optional<QString> openAt(bool truncate);
    bool stillThere() const;

    QString name;
    QTextStream& err;
    QString who;
    QByteArray header; // with its line end; empty for none
    QFile file;
    qint64 whole = 0; // the size up to the end of the last whole record
    std::unique_ptr<HangupWatch> hangup;
};
