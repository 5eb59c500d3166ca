/* SPDX-License-Identifier: MIT */
/*
 * Another program's save, made while the tool writes: preloaded into the
 * tool (LD_PRELOAD), this fsync, the first time it is called on a regular
 * file (the tool's new text, just before it is put in place), first saves
 * $BOLVI_SAVE_TEXT into the file $BOLVI_SAVE_PATH as an editor would: in
 * place, or, with BOLVI_SAVE_HOW=rename, as a new file renamed over it.
 * Then it flushes what it was asked to.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void save(const char *path, const char *text, int by_rename)
{
    char tmp[4096];
    if (by_rename && snprintf(tmp, sizeof tmp, "%s.saving", path) >= (int)sizeof tmp)
        return;
    const int f = open(by_rename ? tmp : path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0)
        return;
    const size_t n = strlen(text);
    const int written = write(f, text, n) == (ssize_t)n;
    (void)close(f);
    if (written && by_rename)
        (void)rename(tmp, path);
}

int fsync(int fd)
{
    static int saved;
    const char *path = getenv("BOLVI_SAVE_PATH"), *text = getenv("BOLVI_SAVE_TEXT");
    const char *how = getenv("BOLVI_SAVE_HOW");
    struct stat st;
    if (!saved && path && text && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        saved = 1;
        save(path, text, how && !strcmp(how, "rename"));
    }
    return (int)syscall(SYS_fsync, fd);
}
