#pragma once

#include "client/result.h"
#include "master/registernames.h"

#include <QString>
#include <QStringList>

#include <vector>

// Register names given on the command line ("all" for every readable one), each once, in the
// order given; a usage failure when none is given or one is unknown or cannot be read.
using RegisterList = std::vector<const RegisterName*>;
Result<RegisterList> readableRegisters(const QStringList& names);
