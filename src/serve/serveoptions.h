#pragma once

#include <QCommandLineParser>

// `mk64d serve`'s usage line and summary are the client's serveSibling, which mk64d shows.

// The serve command's own options, beside the common ones.
void addServeOptions(QCommandLineParser& parser);
