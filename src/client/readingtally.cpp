/*
 * Sorts finished readings into answered and not answered and puts the counts into one sentence.
 * add() takes its verdict from readingStatus(), which looks for a failed measurement with
 * isFailedMeasurement(). The ok and failed totals that summary() prints are derived from the
 * counters rather than stored.
 */
#include "client/readingtally.h"

#include "device/registermap.h"

#include <QStringList>

namespace {

// The status and the value of a failed measurement, as the register's own text gives it.
const QString failedMeasurementWord = QStringLiteral("error");

} // namespace

// The register carries a signed number in 16 bits: raw 63488 (0xF800) is -2048 once cast, and
// would not compare equal without the cast. In a register of another kind the same bits are an
// ordinary value.
bool isFailedMeasurement(const RegisterName& reg, std::uint16_t raw) {
    return reg.kind == RegisterKind::Temperature &&
           static_cast<std::int16_t>(raw) == MeasurementError;
}

QString readingStatus(const Reading& reading) {
    if (!reading.ok)
        return outcomeWord(reading.failure.outcome);
    for (const auto& [reg, raw] : reading.values)
        if (isFailedMeasurement(*reg, raw))
            return failedMeasurementWord;
    return outcomeWord(RequestOutcome::Answered);
}

void ReadingTally::add(const Reading& reading) {
    if (!reading.ok) {
        addNotAnswered(reading.failure.outcome);
        return;
    }
    addAnswered(readingStatus(reading) == failedMeasurementWord);
}

void ReadingTally::addAnswered(bool failedMeasurement) {
    ++m_answered;
    if (failedMeasurement)
        ++m_failedMeasurements;
}

void ReadingTally::addNotAnswered(RequestOutcome outcome, int count) {
    // A count of 0 must not create an entry, or summary() would list it as "0 time-out".
    if (count > 0)
        m_notAnswered[outcome] += count;
}

int ReadingTally::notAnswered() const {
    int n = 0;
    for (const auto& [outcome, count] : m_notAnswered)
        n += count;
    return n;
}

QString ReadingTally::summary() const {
    QString text =
        QStringLiteral("%1 %2, %3 ok")
            .arg(readings())
            .arg(readings() == 1 ? QStringLiteral("reading") : QStringLiteral("readings"))
            .arg(ok());
    if (failed() == 0)
        return text;
    text += QStringLiteral(", %1 failed: %2 answered").arg(failed()).arg(m_answered);
    if (m_failedMeasurements > 0)
        text += QStringLiteral(", %1 of them with a failed measurement (%2)")
                    .arg(m_failedMeasurements)
                    .arg(failedMeasurementWord);
    text += QStringLiteral(", %1 not answered").arg(notAnswered());
    QStringList why;
    // The map is sorted by its key, so the reasons come in the order of RequestOutcome, not in
    // that of the readings.
    for (const auto& [outcome, count] : m_notAnswered)
        why << QStringLiteral("%1 %2").arg(count).arg(outcomeWord(outcome));
    if (!why.isEmpty())
        text += " (" + why.join(", ") + ")";
    return text;
}
