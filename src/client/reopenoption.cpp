/*
 * Declares --no-reopen and turns its presence into no back-off, its absence into the default one.
 * The help quotes that same default in whole seconds, so 1500 ms would read 1.
 */
#include "client/reopenoption.h"

void addReopenOption(QCommandLineParser& parser) {
    const ReopenBackoff backoff;
    parser.addOption(
        {"no-reopen", QString("End at the first loss of the port instead of opening it again "
                              "(after %1 s, doubling up to %2 s) with the missing readings told.")
                          .arg(backoff.firstMs / 1000)
                          .arg(backoff.maxMs / 1000)});
}

std::optional<ReopenBackoff> reopenFrom(const QCommandLineParser& parser) {
    if (parser.isSet("no-reopen"))
        return std::nullopt;
    return ReopenBackoff{};
}
