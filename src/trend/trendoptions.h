#pragma once

#include <QCommandLineParser>

// `mk64d trend`'s options beside the common ones (its usage line and summary are the client's
// trendSibling, which mk64d shows).
inline constexpr int TrendDefaultWindowMinutes = 10;

void addTrendOptions(QCommandLineParser& parser);
