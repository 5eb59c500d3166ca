/* SPDX-License-Identifier: MIT */
/* Entry identifiers: "<source>:<16 lowercase hex digits>". */
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu {
constexpr std::size_t id_size = 64;
constexpr const char *xdg_source = "xdg";
}

/* 1 when id begins with src followed by ":", else 0 (also for NULL). */
int zu_id_check_src(const char *id, const char *src);

/* 1 and *out set when id is exactly src, ":" and 16 digits 0-9a-f; else 0
 * with *out untouched. */
int zu_id_parse(const char *id, const char *src, uint64_t *out);

/* Formats src and hash into out (zu::id_size bytes); returns the length of
 * the id, its NUL not counted. */
size_t zu_id_format(char *out, const char *src, uint64_t hash);
