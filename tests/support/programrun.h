#pragma once

#include <QString>
#include <QStringList>

// What a program did, run to its end.
struct ProgramRun {
    int exitCode = -1; // -1: it crashed or did not end
    QString out;
    QString err;
};

// Runs the program to its end; one that takes longer than timeoutMs is killed.
ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs);
