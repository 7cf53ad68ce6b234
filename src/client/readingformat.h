#pragma once

#include "client/commonoptions.h"
#include "client/readingloop.h"

#include <QDateTime>
#include <QString>

// Lines of a watch: the CSV header (empty for the other formats) and one line per reading,
// time-stamped with `at`, without the line break.
QString readingHeader(OutputFormat format, const std::vector<const RegisterName*>& registers);
QString readingLine(OutputFormat format, const std::vector<const RegisterName*>& registers,
                    const Reading& reading, const QDateTime& at);
