/* SPDX-License-Identifier: MIT */
/* The password database, read the one way the library reads it. */
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace zu {
constexpr std::size_t user_name_size = 256;
constexpr std::size_t user_home_size = 4096;
}

/* What the library takes from a user's password entry. */
struct zu_user_record {
    char name[zu::user_name_size];
    gid_t gid;
    char home[zu::user_home_size]; /* "" unless absolute */
};

/* 1 and *rec filled when uid has a password entry whose name fits; 0 when
 * it has none or it can't be read. A record too long for the first buffer
 * is read again into a larger one from the heap, up to a bound. */
int zu_user_lookup(uid_t uid, zu_user_record *rec);
