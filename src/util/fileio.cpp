/* SPDX-License-Identifier: MIT */
#include "util/fileio.h"

#include "util/buf.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t read_chunk = 4096;
constexpr size_t pw_buf_size = 16384;
constexpr size_t pw_buf_max = 1 << 20;
}

char *zu_strdup(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *p = static_cast<char *>(malloc(n));
    if (p)
        memcpy(p, s, n);
    return p;
}

int zu_read_fd(int fd, char **out, size_t *len)
{
    if (fd < 0 || !out)
        return 0;
    char *data = nullptr;
    size_t cap = 0, used = 0;
    for (;;) {
        if (used + read_chunk + 1 > cap) {
            size_t ncap = used <= (SIZE_MAX - read_chunk - 1) / 2 ? 2 * (used + read_chunk + 1) : 0;
            char *p = ncap ? static_cast<char *>(realloc(data, ncap)) : nullptr;
            if (!p) {
                free(data);
                errno = ENOMEM;
                return 0;
            }
            data = p;
            cap = ncap;
        }
        ssize_t n = read(fd, data + used, read_chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            free(data);
            errno = err;
            return 0;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    data[used] = '\0';
    *out = data;
    if (len)
        *len = used;
    return 1;
}

int zu_read_fd_buf(int fd, zu_buf *buf, size_t max)
{
    buf->length = 0;
    for (;;) {
        if (!zu_buf_reserve(buf, read_chunk)) {
            buf->length = 0;
            if (buf->data)
                buf->data[0] = '\0';
            errno = ENOMEM;
            return 0;
        }
        size_t room = buf->capacity - buf->length - 1;
        ssize_t n = read(fd, buf->data + buf->length, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || buf->length + static_cast<size_t>(n) > max) {
            if (n >= 0)
                errno = EFBIG;
            buf->length = 0;
            buf->data[0] = '\0';
            return 0;
        }
        buf->length += static_cast<size_t>(n);
        buf->data[buf->length] = '\0';
        if (n == 0)
            return 1;
    }
}

int zu_read_file(const char *path, char **out, size_t *len)
{
    if (!path || !out)
        return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && zu_read_fd(fd, out, len);
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

char *zu_user_home(void)
{
    /* A relative home would make every path depend on the current
     * directory; it is ignored, as the XDG directory rules say. */
    const char *env = secure_getenv("HOME");
    if (env && env[0] == '/')
        return zu_strdup(env);

    char local[pw_buf_size];
    char *buf = local;
    size_t size = sizeof local;
    char *home = nullptr;
    for (;;) {
        struct passwd pw, *res = nullptr;
        int rc = getpwuid_r(getuid(), &pw, buf, size, &res);
        if (rc == 0) {
            if (res && res->pw_dir && res->pw_dir[0] == '/')
                home = zu_strdup(res->pw_dir);
            break;
        }
        if (rc != ERANGE || size >= pw_buf_max)
            break;
        size *= 2;
        char *bigger = static_cast<char *>(malloc(size));
        if (buf != local)
            free(buf);
        buf = bigger;
        if (!buf)
            break;
    }
    if (buf != local)
        free(buf);
    return home;
}
