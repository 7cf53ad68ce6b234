/*
 * Turns one written fault into a setting of SimFaults. The text is cut at its first colon into a
 * name and an optional argument; a chain of name tests then hands the argument to one of two local
 * helpers, which check it, store it and word the error, while refuse-write cuts its argument once
 * more. A field is written only after its argument has passed, so a refused text changes nothing.
 * Repeated calls add up, and the last value wins for the same name.
 */
#include "sim/simfaults.h"
#include "sim/simnumber.h"

std::optional<std::string> SimFaults::apply(std::string_view fault) {
    const auto colon = fault.find(':');
    const std::string_view name = fault.substr(0, colon);
    // An empty argument still counts as one: "silent:" is refused, and "garbage:" does not fall
    // back to 3, as parseNumber rejects empty text.
    const std::optional<std::string_view> arg =
        colon == std::string_view::npos ? std::nullopt
                                        : std::optional<std::string_view>(fault.substr(colon + 1));
    std::string quoted = "'";
    quoted.append(fault).push_back('\'');

    auto flag = [&](bool& target) -> std::optional<std::string> {
        if (arg)
            return "fault " + quoted + " takes no argument";
        target = true;
        return std::nullopt;
    };
    auto count = [&](std::optional<int>& target, int low, int high,
                     std::optional<int> byDefault) -> std::optional<std::string> {
        if (!arg && byDefault) {
            target = byDefault;
            return std::nullopt;
        }
        const auto value = arg ? parseNumber<int>(*arg, low, high) : std::nullopt;
        if (!value)
            return "fault " + quoted + " needs a number from " + std::to_string(low) + " to " +
                   std::to_string(high);
        target = value;
        return std::nullopt;
    };

    if (name == "silent")
        return flag(silent);
    if (name == "bad-crc")
        return flag(badCrc);
    if (name == "stray")
        return flag(stray);
    if (name == "exception") {
        std::optional<int> code;
        if (auto error = count(code, 1, 255, 4))
            return error;
        exception = static_cast<std::uint8_t>(*code);
        return std::nullopt;
    }
    if (name == "split")
        return count(splitMs, 0, 60000, std::nullopt);
    if (name == "garbage")
        return count(garbage, 1, 1 << 20, 3);
    if (name == "flood")
        return count(flood, 1, 1 << 24, std::nullopt);
    if (name == "slow")
        return count(slowMs, 0, 600000, std::nullopt);
    if (name == "vanish")
        return count(vanishAfter, 0, 1 << 30, std::nullopt);
    if (name == "missing")
        return count(missing, 0, 0xFFFF, std::nullopt);
    if (name == "refuse-write") {
        const auto colon2 = arg ? arg->find(':') : std::string_view::npos;
        const auto reg = arg ? parseNumber<int>(arg->substr(0, colon2), 0, 0xFFFF) : std::nullopt;
        // "10:2" gives register 10 and code 2, plain "10" gives code 4. With no argument the code
        // is 4 as well, but `reg` stays empty and the error is returned.
        const auto code = colon2 == std::string_view::npos
                              ? std::optional<int>(4)
                              : parseNumber<int>(arg->substr(colon2 + 1), 1, 255);
        if (!reg || !code)
            return "fault " + quoted +
                   " needs REG[:CODE]: a register from 0 to 65535, a code "
                   "from 1 to 255";
        refusedWrite =
            RefusedWrite{static_cast<std::uint16_t>(*reg), static_cast<std::uint8_t>(*code)};
        return std::nullopt;
    }
    return "unknown fault " + quoted;
}
