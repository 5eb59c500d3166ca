/* SPDX-License-Identifier: MIT */
/* 64-bit FNV-1a and the entry path hash. */
#pragma once

#include <cstddef>
#include <cstdint>

/* FNV-1a over the bytes of s up to its NUL; 0 for NULL. */
uint64_t zu_fnv1a(const char *s);

/* FNV-1a of path with "A".."Z" read as lower case; 0 for NULL. */
uint64_t zu_hash_path(const char *path);

/* Carries a path hash on over more bytes: zu_hash_path_more(zu_hash_path(a),
 * b) is zu_hash_path of a and b joined. */
uint64_t zu_hash_path_more(uint64_t hash, const char *more);

/* zu_hash_path_more over the n bytes at more, which hold no NUL. */
uint64_t zu_hash_path_more_n(uint64_t hash, const char *more, size_t n);

/* 1 when the NUL-terminated names a and b differ at most in the case of
 * "A".."Z": the paths of a directory's two names of theirs have one path
 * hash, so one id. */
bool zu_names_share_id(const char *a, const char *b);
