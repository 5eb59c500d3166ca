/* SPDX-License-Identifier: MIT */
#include "util/users.h"

#include "util/owned.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>

namespace {
constexpr size_t pw_buf_size = 16384;
constexpr size_t pw_buf_max = size_t(1) << 20;

// Never truncates: a text of 255 bytes fits a 256-byte field, one of 256 fails and leaves out
// untouched. A null s is copied as "".
bool copy_text(char *out, size_t size, const char *s)
{
    const size_t n = s ? strlen(s) : 0;
    if (n >= size)
        return false;
    memcpy(out, s ? s : "", n + 1);
    return true;
}

bool fill(const struct passwd *pw, zu_user_record *rec)
{
    rec->gid = pw->pw_gid;
    if (!copy_text(rec->name, sizeof rec->name, pw->pw_name))
        return false;
    // A home that is missing, relative or too long doesn't fail the lookup, unlike the name; it
    // only leaves home empty.
    if (!pw->pw_dir || pw->pw_dir[0] != '/' || !copy_text(rec->home, sizeof rec->home, pw->pw_dir))
        rec->home[0] = '\0';
    return true;
}
}

int zu_user_lookup(uid_t uid, zu_user_record *rec)
{
    char local[pw_buf_size];
    struct passwd pw, *res = nullptr;
    int rc = getpwuid_r(uid, &pw, local, sizeof local, &res);
    if (rc == 0)
        return res && fill(res, rec);
    // Declared outside the loop because pw's strings point into this buffer, which must live until
    // fill has copied them.
    zu_text_ptr heap;
    // Only ERANGE is retried, with sizes doubling from 32768 to 1048576, six tries at most.
    for (size_t size = 2 * sizeof local; rc == ERANGE && size <= pw_buf_max; size *= 2) {
        heap.reset(static_cast<char *>(malloc(size)));
        if (!heap)
            return 0;
        rc = getpwuid_r(uid, &pw, heap.get(), size, &res);
    }
    return rc == 0 && res && fill(res, rec);
}
