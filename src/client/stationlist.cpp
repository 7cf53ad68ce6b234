/*
 * Turns text such as "3,5-7" into station numbers. The first bad item refuses the whole text, so a
 * caller gets either the full list or the reason.
 */
#include "client/stationlist.h"

std::optional<QList<int>> parseStationList(const QString& text, QString* error, int highest) {
    const auto fail = [&](const QString& why) -> std::optional<QList<int>> {
        if (error)
            *error = u"--addresses \"%1\": %2"_qs.arg(text, why);
        return std::nullopt;
    };
    const auto station = [highest](const QString& word) -> std::optional<int> {
        bool ok = false;
        const int value = word.trimmed().toInt(&ok);
        if (!ok || value < 1 || value > highest)
            return std::nullopt;
        return value;
    };
    QList<int> out;
    // An empty text, or a stray comma, gives an empty item, which is no number and is refused; a
    // returned list thus holds at least one station.
    for (const auto& item : text.split(u',')) {
        const auto ends = item.split(u'-');
        const auto low = station(ends.first());
        const auto high = ends.size() == 2 ? station(ends.last()) : low;
        if (ends.size() > 2 || !low || !high)
            return fail(
                u"each station is 1 to %1, as N or N-M, separated by commas"_qs.arg(highest));
        if (*high < *low)
            return fail(u"a range goes upwards (%1)"_qs.arg(item));
        // "5-7,6" gives 5, 6, 7: the second 6 is dropped.
        for (int s = *low; s <= *high; ++s)
            if (!out.contains(s))
                out.append(s);
    }
    return out;
}
