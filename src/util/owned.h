/* SPDX-License-Identifier: MIT */
/* Owners that release what a function took on every path out of it. */
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>

#include "util/buf.h"

struct zu_free_deleter {
    void operator()(void *p) const { free(p); }
};
struct zu_closedir_deleter {
    void operator()(DIR *d) const { closedir(d); }
};

using zu_text_ptr = std::unique_ptr<char, zu_free_deleter>;
using zu_dir_ptr = std::unique_ptr<DIR, zu_closedir_deleter>;

/* A file descriptor closed when it goes out of scope. */
struct zu_fd {
    int fd = -1;
    explicit zu_fd(int f) : fd(f) {}
    zu_fd(const zu_fd &) = delete;
    zu_fd &operator=(const zu_fd &) = delete;
    ~zu_fd()
    {
        if (fd >= 0)
            close(fd);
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
