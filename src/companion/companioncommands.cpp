/*
 * Lists what mk64d can do, as the entries from which a command line is matched, described and run.
 * Seven commands name a run function linked into this program. The last two entries are made by
 * handedOver from the descriptions in siblingcommand.h, so their usage texts are changed there and
 * their options are parsed by the other program.
 */
#include "companion/companioncommands.h"

#include "client/siblingcommand.h"
#include "companion/configcommand.h"
#include "companion/portscommand.h"
#include "companion/readcommand.h"
#include "companion/readdresscommand.h"
#include "companion/searchcommand.h"
#include "companion/watchcommand.h"
#include "companion/writecommand.h"

// Each call builds a new vector, so a pointer to an entry is good only as long as the caller keeps
// that vector.
std::vector<CompanionCommand> companionCommands() {
    // An entry's fields go by position: name, usage arguments, summary, options function, run
    // function, and a last one left empty here. An empty options function, as for read, write,
    // readdress and ports, means no options of its own. The usage arguments are plain text, so a
    // new option has to be added both there and in the function that declares it, such as
    // addConfigOptions.
    return {
        {"read",
         "NAME...|all",
         "Read registers and print their values in the window's units. Consecutive registers "
         "are read in one request.",
         {},
         runRead,
         {}},
        {"write",
         "NAME=VALUE...",
         "Write registers: every value is checked first (one bad value sends nothing), then "
         "each is written and read back.",
         {},
         runWrite,
         {}},
        {"watch",
         "NAME...|all [--interval MS] [--count N] [--output FILE] [--no-reopen]",
         "Read registers again and again: one time-stamped line per reading, flushed at once. "
         "A failed reading is a line of its own; a lost port is opened again, the readings "
         "missed meanwhile told as port gone. Ctrl+C ends with a summary on standard error.",
         addWatchOptions,
         runWatch,
         {}},
        {"search",
         "[--ports LIST] [--rates LIST] [--addresses RANGE] [--answer-ms MS] [--quiet] "
         "[--inventory]",
         "Find modules by port, rate and station address; ports are probed side by side. A "
         "rate counts only when a reply with a good CRC answers the probe. Progress goes to "
         "standard error: in place on a terminal, else a line a second.",
         addSearchOptions,
         runSearch,
         {}},
        {"config",
         "save FILE | apply FILE [--addresses LIST] [--dry-run]",
         "Save a module's settings to a file (- for standard output), or apply a file to one "
         "module or a line of them: only what differs is written, in a safe order, each value "
         "read back where the module then answers.",
         addConfigOptions,
         runConfig,
         {}},
        {"readdress",
         "OLD NEW",
         "Give the module at station OLD the address NEW: refused when NEW answers already; "
         "confirmed at NEW by the module's random number.",
         {},
         runReaddress,
         {}},
        {"ports",
         "",
         "List the serial ports as the console numbers them, with each adapter's description "
         "and its stable /dev/serial/by-id name.",
         {},
         runPorts,
         {}},
        handedOver(trendSibling),
        handedOver(serveSibling),
    };
}
