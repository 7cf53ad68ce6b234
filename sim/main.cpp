// mk64d-sim: a simulated MK64-D module on a pseudo-terminal.
#include "sim/simmodule.h"
#include "sim/simoptions.h"
#include "sim/simptyserver.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(stopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = SimOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "mk64d-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(SimOptions::usage().c_str(), stdout);
        return 0;
    }

    SimModule module;
    module.setStationAddress(options->address);
    module.setLine({options->speedIndex, options->stopBits, options->parity});
    module.setAnswerMs(options->delayMs);
    module.faults() = options->faults;

    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("mk64d-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SimPtyServer server(module, options->verbose);
    if (const auto why = server.open(options->link)) {
        std::fprintf(stderr, "mk64d-sim: %s\n", why->c_str());
        return 1;
    }
    std::printf("%s\n", server.path().c_str());
    std::fflush(stdout);
    server.run(stopPipe[0]);
    return 0;
}
