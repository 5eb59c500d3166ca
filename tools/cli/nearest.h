/* SPDX-License-Identifier: MIT */
/*
 * "Did you mean": the word nearest to one that was mistyped, for the
 * commands, the options and the entries alike, by one measure of how far
 * apart two texts are.
 */
#pragma once

#include <cstddef>
#include <string_view>

/* How many edits (a byte put in, taken out or changed, or two neighbours
 * swapped) make a into b; SIZE_MAX for a text of 128 bytes or more. */
size_t cli_distance(std::string_view a, std::string_view b);

/* The most edits that a word of n bytes may be away from what was meant
 * to count as a slip: a third of it, one at least. */
size_t cli_slip_limit(size_t n);

/* Of the n words, the first of those nearest to `typed` within its slip
 * limit; nullptr when none is near. */
const char *cli_nearest(std::string_view typed, const char *const *words, size_t n);
