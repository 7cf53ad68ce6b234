/*
 * Reads the simulator's command line into a SimOptions and holds its help text. parse walks the
 * arguments once, checks each value as it comes and stops at the first error, leaving its text in
 * `error`. Conditions between options wait until the walk is over, so their order does not matter.
 * Faults for one station are kept as text beside the common ones, and faultsOf later combines both
 * for a given address.
 */
#include "sim/simoptions.h"
#include "sim/simmodule.h"
#include "sim/simnumber.h"

#include <algorithm>

// The ranges, rates and defaults in this text are written by hand; parse, SimFaults and SimModule
// apply their own, so a limit changed there must be changed here as well.
std::string SimOptions::usage() {
    return "Usage: mk64d-sim [options]\n"
           "Serves a simulated MK64-D temperature module (Modbus RTU) on a pseudo-terminal\n"
           "and, with --tcp, as an RTU-over-TCP device server or, with --modbus-tcp, as a\n"
           "Modbus TCP gateway.\n"
           "\n"
           "  --link PATH        make PATH a symbolic link to the pseudo-terminal (removed at "
           "exit)\n"
           "  --address N        station address, 1 to 247 (default 1); repeated, several\n"
           "                     modules on the one line, each with its own registers\n"
           "  --tcp PORT         also serve RTU over TCP on 127.0.0.1:PORT (0: a free port;\n"
           "                     its address is printed on a line of its own)\n"
           "  --modbus-tcp PORT  also serve Modbus TCP (MBAP) on 127.0.0.1:PORT (0: a free port;\n"
           "                     printed as modbus-tcp://127.0.0.1:PORT), each --address a unit\n"
           "                     of the gateway; another unit gets exception 0x0B; unit 0 is\n"
           "                     the broadcast: carried out, never answered; one request is on\n"
           "                     the gateway's line at a time, those of other connections wait\n"
           "  --gateway-timeout MS  the gateway answers exception 0x0B for a unit that has not\n"
           "                     answered within MS ms, as gateways do (default: no answer, and\n"
           "                     a unit it does not hold is refused at once)\n"
           "  --tcp-only         serve only the TCP ports, no pseudo-terminal\n"
           "  --line-timing      the pseudo-terminal keeps a serial line's time: each byte, both\n"
           "                     ways, arrives one character time (rate, data bits, parity and\n"
           "                     stop bits of its sender's terminal) after the one before; a\n"
           "                     receiver at another rate or framing reads garbage; the module\n"
           "                     answers after the 3.5-character silence (plus --delay)\n"
           "  --line-trace       with --line-timing: for each request after a reply, a line\n"
           "                     'silence: N us' on stderr, from the end of the reply's last\n"
           "                     character to the start of the request's first on the line\n"
           "  --baud RATE        line speed: 300 600 1200 2400 4800 9600 19200 38400 56000\n"
           "                     57600 115200 (default 9600)\n"
           "  --stop BITS        stop bits: 1, 1.5 or 2 (default 1)\n"
           "  --parity P         none, odd or even (default none)\n"
           "  --delay MS         answer time in ms (default 5)\n"
           "  --fault NAME[:ARG] misbehave, repeatable: silent, bad-crc, exception[:CODE],\n"
           "                     split:MS, garbage[:N], flood:N, stray, slow:MS, vanish:N,\n"
           "                     missing:REG (reads of that register are refused),\n"
           "                     refuse-write:REG[:CODE] (writes to that register get\n"
           "                     exception CODE, 4 by default; it still reads);\n"
           "                     NAME[:ARG]@STATION: only the module of that --address\n"
           "                     misbehaves\n"
           "  --drift            temperatures move: a slow swing of minutes with a little noise\n"
           "  --seed N           the drift's seed, 0 to 4294967295 (default 1): the same seed\n"
           "                     gives the same values at the same moment\n"
           "  --error-every N    every Nth request heard reads the channels as the error value\n"
           "  --silent-every N   every Nth request heard gets no answer\n"
           "  --verbose          log each request and reply in hex with a time stamp on stderr\n"
           "  --version          show the version\n"
           "  --help             show this text\n"
           "\n"
           "It prints the path to open (the link, or the pseudo-terminal) and answers only\n"
           "requests sent at its own line speed. SIGINT or SIGTERM end it.\n";
}

std::optional<SimOptions> SimOptions::parse(const std::vector<std::string>& args,
                                            std::string& error) {
    SimOptions options;
    // The index also moves inside `value`, which takes the following argument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Cut at the first '=' only, so --link=/tmp/a=b keeps the path /tmp/a=b. Short options are
        // not split: -v=1 ends as an unknown option.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Must be called at most once for an option, since without an inline value each call uses
        // up an argument. The next one is taken whatever it looks like: "--link --drift" names a
        // link "--drift".
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Returns a bare nullopt, so `return fail(...)` sets the message and ends parse in one
        // step.
        auto fail = [&](const std::string& why) {
            error = why;
            return std::nullopt;
        };

        // Help and version are only noted. The walk goes on, and a wrong option after them still
        // makes parse fail.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--line-timing") {
            options.lineTiming = true;
        } else if (name == "--line-trace") {
            options.lineTrace = true;
        } else if (name == "--gateway-timeout") {
            const auto v = value();
            const auto n = v ? parseNumber<long>(*v, 1, 600000) : std::nullopt;
            if (!n)
                return fail("--gateway-timeout needs a time in ms from 1 to 600000");
            options.gatewayTimeoutMs = static_cast<int>(*n);
        } else if (name == "--verbose" || name == "-v") {
            options.verbose = true;
        } else if (name == "--drift") {
            options.drift = true;
        } else if (name == "--seed") {
            const auto v = value();
            // Parsed as unsigned, where from_chars takes no minus sign: "-1" is refused and does
            // not become a huge seed. The upper limit is the largest value 32 bits hold.
            const auto n = v ? parseNumber<unsigned long>(*v, 0, 4294967295UL) : std::nullopt;
            if (!n)
                return fail("--seed needs a number from 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(*n);
        } else if (name == "--error-every" || name == "--silent-every") {
            const auto v = value();
            const auto n = v ? parseNumber<long>(*v, 1, 1000000) : std::nullopt;
            if (!n)
                return fail(name + " needs a number from 1 to 1000000");
            (name == "--error-every" ? options.errorEvery : options.silentEvery) =
                static_cast<int>(*n);
        } else if (name == "--link") {
            const auto v = value();
            // "--link=" gives a value that is present but empty, hence the second test.
            if (!v || v->empty())
                return fail("--link needs a path");
            options.link = *v;
        } else if (name == "--address") {
            const auto v = value();
            const auto n = v ? parseNumber<long>(*v, 1, 247) : std::nullopt;
            if (!n)
                return fail("--address needs a station address from 1 to 247");
            // Two modules at one address would both accept the same request, so a repeated address
            // is an error.
            if (std::find(options.addresses.begin(), options.addresses.end(), int(*n)) !=
                options.addresses.end())
                return fail("--address " + *v + " is given twice");
            options.addresses.push_back(static_cast<int>(*n));
            // The single address follows the first one given: after --address 3 --address 7 it is
            // 3.
            options.address = options.addresses.front();
        } else if (name == "--tcp" || name == "--modbus-tcp") {
            const auto v = value();
            const auto n = v ? parseNumber<long>(*v, 0, 65535) : std::nullopt;
            if (!n)
                return fail(name + " needs a port from 0 to 65535");
            (name == "--tcp" ? options.tcpPort : options.modbusTcpPort) = static_cast<int>(*n);
        } else if (name == "--tcp-only") {
            options.tcpOnly = true;
        } else if (name == "--baud") {
            const auto v = value();
            // The range here is only a coarse bound; the table below decides which rates exist.
            const auto n = v ? parseNumber<long>(*v, 1, 10000000) : std::nullopt;
            int index = -1;
            // `n` in the condition keeps the loop from running when nothing was parsed, so `index`
            // stays -1 and the error follows. 9600 gives index 5. Index 8 is skipped because the
            // module's speed register refuses it, so 43000 fails like a rate outside the table.
            for (std::size_t k = 0; n && k < SimModule::LineSpeeds.size(); ++k)
                if (SimModule::LineSpeeds[k] == *n && k != 8)
                    index = static_cast<int>(k);
            if (index < 0)
                return fail("--baud needs one of 300 600 1200 2400 4800 9600 19200 38400 56000 "
                            "57600 115200");
            options.speedIndex = index;
        } else if (name == "--stop") {
            // A missing value becomes empty text, matches none of the choices and ends in the same
            // error as a wrong one.
            const auto v = value().value_or("");
            if (v == "1" || v == "1.0")
                options.stopBits = 0;
            else if (v == "1.5")
                options.stopBits = 1;
            else if (v == "2" || v == "2.0")
                options.stopBits = 2;
            else
                return fail("--stop needs 1, 1.5 or 2");
        } else if (name == "--parity") {
            const auto v = value().value_or("");
            if (v == "none")
                options.parity = 0;
            else if (v == "odd")
                options.parity = 1;
            else if (v == "even")
                options.parity = 2;
            else
                return fail("--parity needs none, odd or even");
        } else if (name == "--delay") {
            const auto v = value();
            const auto n = v ? parseNumber<long>(*v, 0, 600000) : std::nullopt;
            if (!n)
                return fail("--delay needs a time in ms from 0 to 600000");
            options.delayMs = static_cast<int>(*n);
        } else if (name == "--fault") {
            const auto v = value();
            if (!v)
                return fail("--fault needs NAME[:ARG][@STATION]");
            const auto at = v->find('@');
            // "exception:2@7" gives the fault "exception:2" and station 7. Without '@' the
            // position is npos and substr takes the whole text.
            const std::string fault = v->substr(0, at);
            if (at == std::string::npos) {
                // A fault without a station goes straight into the common set, which faultsOf
                // hands to each address.
                if (const auto why = options.faults.apply(fault))
                    return fail(*why);
                continue;
            }
            // "silent@" leaves empty text after the '@', which parseNumber refuses.
            const auto station = parseNumber<int>(std::string_view(*v).substr(at + 1), 1, 247);
            if (!station)
                return fail("--fault " + *v + ": @ needs a station address from 1 to 247");
            // Tried on a throwaway SimFaults just to catch a bad name or argument now, while it
            // can still be reported.
            if (const auto why = SimFaults().apply(fault))
                return fail(*why);
            // Whether the station exists cannot be told yet, as its --address may come later on
            // the command line.
            options.stationFaults.emplace_back(*station, fault);
        } else {
            return fail("unknown option '" + args[i] + "' (see --help)");
        }
    }
    // Checked after the loop, so --tcp-only may stand before the port option it depends on.
    if (options.tcpOnly && !options.tcpPort && !options.modbusTcpPort) {
        error = "--tcp-only needs --tcp PORT or --modbus-tcp PORT";
        return std::nullopt;
    }
    if (options.lineTrace && !options.lineTiming) {
        error = "--line-trace needs --line-timing";
        return std::nullopt;
    }
    // Has to come before the station check below: with no --address given, the default address
    // must be in the list, or a fault aimed at it would be refused.
    if (options.addresses.empty())
        options.addresses.push_back(options.address);
    // The first fault whose station has no module ends parsing, so a mistyped station is reported
    // and not silently ignored.
    for (const auto& [station, fault] : options.stationFaults)
        if (std::find(options.addresses.begin(), options.addresses.end(), station) ==
            options.addresses.end()) {
            error = "--fault " + fault + "@" + std::to_string(station) + ": no module at station " +
                    std::to_string(station) + " (see --address)";
            return std::nullopt;
        }
    return options;
}

// Starts from a copy of the common faults and applies the station's own on top, in the order
// given. With slow:10 and slow:50@3, station 3 answers after 50 ms and the others after 10. A
// station can add faults or change their values, but not switch a common one off. The result of
// apply is dropped because parse has already tried each text.
SimFaults SimOptions::faultsOf(int address) const {
    SimFaults result = faults;
    for (const auto& [station, fault] : stationFaults)
        if (station == address)
            result.apply(fault);
    return result;
}
