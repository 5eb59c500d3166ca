/* SPDX-License-Identifier: MIT */
/*
 * Owners that release what a function took on every path out of it: one
 * owner for each kind of resource, used by the library and the tool alike.
 * Each hands its resource over with release() and takes another with
 * reset().
 */
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <yyjson.h>

#include "util/buf.h"

struct zu_free_deleter {
    void operator()(void *p) const { free(p); }
};
struct zu_closedir_deleter {
    void operator()(DIR *d) const { (void)closedir(d); }
};
struct zu_json_doc_deleter {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
    void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};

using zu_text_ptr = std::unique_ptr<char, zu_free_deleter>;
using zu_dir_ptr = std::unique_ptr<DIR, zu_closedir_deleter>;
using zu_json_doc_ptr = std::unique_ptr<yyjson_doc, zu_json_doc_deleter>;
using zu_json_mut_doc_ptr = std::unique_ptr<yyjson_mut_doc, zu_json_doc_deleter>;

/* A file descriptor closed when it goes out of scope. */
struct zu_fd {
    int fd = -1;
    zu_fd() = default;
    explicit zu_fd(int f) : fd(f) {}
    zu_fd(const zu_fd &) = delete;
    zu_fd &operator=(const zu_fd &) = delete;
    ~zu_fd() { reset(); }

    /* Hands the descriptor over; the owner holds none after. */
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
    /* Closes the descriptor held, if any, and holds f instead. */
    void reset(int f = -1)
    {
        if (fd >= 0)
            (void)close(fd);
        fd = f;
    }
};

/* A growable buffer freed when it goes out of scope. */
struct zu_buf_owner {
    zu_buf b;
    zu_buf_owner() { zu_buf_init(&b); }
    zu_buf_owner(const zu_buf_owner &) = delete;
    zu_buf_owner &operator=(const zu_buf_owner &) = delete;
    ~zu_buf_owner() { zu_buf_free(&b); }
};
