#pragma once

#include "client/readingloop.h"
#include "master/registernames.h"
#include "master/requestoutcome.h"

#include <QString>

#include <cstdint>
#include <map>

// The module answers a temperature it could not measure (a thermocouple without contact) with
// the error value -2048: an answer, but not a measurement.
bool isFailedMeasurement(const RegisterName& reg, std::uint16_t raw);

// A reading's status as the CSV's status column and the summaries name it: "ok" when every
// value is a measurement, "error" when the module answered with a failed measurement (as the
// value itself and the trend's figures show it), else how its request ended ("time-out", ...).
QString readingStatus(const Reading& reading);

// How the readings of a command ended: answered (some of those with a failed measurement) or
// not answered, by how the request ended; and the sentence its summary says it in.
class ReadingTally {
public:
    void add(const Reading& reading);
    // One reading answered by the module; `failedMeasurement`: with the error value in it.
    void addAnswered(bool failedMeasurement);
    void addNotAnswered(RequestOutcome outcome, int count = 1);

    int readings() const { return m_answered + notAnswered(); }
    int notAnswered() const;
    // Answered with every value a measurement.
    int ok() const { return m_answered - m_failedMeasurements; }
    int failed() const { return readings() - ok(); }

    // "60 readings, 60 ok" when all were; else "60 readings, 57 ok, 3 failed: 59 answered, 2
    // of them with a failed measurement (error), 1 not answered (1 time-out)".
    QString summary() const;

private:
    int m_answered = 0;
    int m_failedMeasurements = 0;
    std::map<RequestOutcome, int> m_notAnswered;
};
