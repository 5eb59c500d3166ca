/* SPDX-License-Identifier: MIT */
#include "cli/nearest.h"

#include <cstdint>

// Counts the edits between two texts in a table kept as three rows, and picks the nearest word of
// a list by that count. cli_nearest takes its bound from cli_slip_limit; a text too long to
// measure gives SIZE_MAX and is never picked.
size_t cli_distance(std::string_view a, std::string_view b)
{
    constexpr size_t max_len = 128;
    if (a.size() >= max_len || b.size() >= max_len)
        return SIZE_MAX;
    /* Three rows of the table: the one two back is for a swap. */
    size_t before[max_len + 1], last[max_len + 1], row[max_len + 1];
    for (size_t j = 0; j <= b.size(); j++)
        last[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t best = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            if (last[j] + 1 < best)
                best = last[j] + 1;
            if (row[j - 1] + 1 < best)
                best = row[j - 1] + 1;
            // "ilst" is one swap from "list". The test i > 1 keeps before from being read until it
            // is filled.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            row[j] = best;
        }
        for (size_t j = 0; j <= b.size(); j++) {
            before[j] = last[j];
            last[j] = row[j];
        }
    }
    return last[b.size()];
}

size_t cli_slip_limit(size_t n)
{
    // Five bytes allow (5 + 1) / 3 = 2 edits; one byte gives 0, raised to 1.
    return (n + 1) / 3 ? (n + 1) / 3 : 1;
}

const char *cli_nearest(std::string_view typed, const char *const *words, size_t n)
{
    const char *found = nullptr;
    // One past the limit, so that the strict comparison accepts the limit itself and keeps the
    // first of equals.
    size_t best = cli_slip_limit(typed.size()) + 1;
    for (size_t i = 0; i < n; i++) {
        const size_t d = cli_distance(typed, words[i]);
        if (d < best) {
            best = d;
            found = words[i];
        }
    }
    return found;
}
