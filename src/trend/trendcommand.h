#pragma once

#include "client/commandcontext.h"
#include "client/companioncommand.h"

#include <functional>

class TrendModel;
class TrendWindow;

// Where the trend runs: whether a window can be shown (no display: only --png works).
struct TrendPlatform {
    bool canShowWindow = true;
};

// Before the application object: a picture (--png) needs no display, so without one Qt is told
// to draw off screen; the same when there is no display at all, so that --help and a clear
// message still work. Give it the program's arguments.
TrendPlatform prepareTrendPlatform(int argc, char** argv);

// Called once the readings have ended, before the window goes: the model and the window as
// they were (tests read the chart and the figures there).
using TrendFinished = std::function<void(const TrendModel&, TrendWindow&)>;

// mk64d trend NAME... on the watch's reading loop: the window, or with --count N --png FILE the
// picture; the readings logged as watch --csv writes them. Exit codes as watch's.
int runTrend(const CommandContext& context, const TrendPlatform& platform = {},
             const TrendFinished& finished = {});

// The trend's entry in mk64d-trend's table of commands.
CompanionCommand trendCompanionCommand(const TrendPlatform& platform = {},
                                       const TrendFinished& finished = {});
