#pragma once

#include <QString>
#include <QTest>

// Skips a test whose tool is missing; under CI=true, where scripts/deps installs every tool a
// test needs, fails instead and names the Debian package that brings it, so that a missing
// package cannot pass as a green run.
#define MK64D_SKIP_WITHOUT_TOOL(what, package)                                                     \
    do {                                                                                           \
        const QString mk64dMissing =                                                               \
            QString(what) + " is not installed (Debian package " + QString(package) + ")";         \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
            QFAIL(qPrintable(mk64dMissing + ": add it to scripts/packages.txt or run "             \
                                            "scripts/deps"));                                      \
        QSKIP(qPrintable(mk64dMissing));                                                           \
    } while (false)
