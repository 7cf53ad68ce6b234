#pragma once

#include "master/registernames.h"

#include <QString>
#include <QStringList>

#include <vector>

// Register names given on the command line ("all" for every readable one), each once, in the
// order given; empty with a reason when one is unknown or cannot be read.
std::vector<const RegisterName*> readableRegisters(const QStringList& names, QString& error);
