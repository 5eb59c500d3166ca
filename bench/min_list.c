/* SPDX-License-Identifier: MIT */
/*
 * bolvi_min_list: the least a process can do to list the autostart entries,
 * set beside `bolvi list`. It walks the same directories (the user's, then
 * /etc/xdg/autostart and /etc/autostart), opens and reads each entry file,
 * takes Name=, Exec= and Hidden= from its main group with a plain line scan,
 * and prints one line per entry: state, name, command and an id made from
 * the path. C library only; no parsing rules beyond that.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char text[64 * 1024];

static int is_entry_name(const char *name)
{
    size_t n = strlen(name);
    return n >= 8 && memcmp(name + n - 8, ".desktop", 8) == 0 && name[0] != '.';
}

static uint64_t path_id(const char *dir, const char *name)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (int part = 0; part < 3; part++) {
        const unsigned char *p = (const unsigned char *)(part == 0 ? dir : part == 1 ? "/" : name);
        for (; *p; p++) {
            unsigned char c = *p >= 'A' && *p <= 'Z' ? (unsigned char)(*p + 32) : *p;
            h = (h ^ c) * 0x100000001b3ULL;
        }
    }
    return h;
}

/* The value of `key` (with its '=') on a line of the main group, or NULL. */
static void scan(const char *s, size_t n, const char **name, int *name_len, const char **exec, int *exec_len,
                 int *hidden)
{
    const char *end = s + n;
    int groups = 0;
    while (s < end) {
        const char *eol = memchr(s, '\n', (size_t)(end - s));
        const char *line_end = eol ? eol : end;
        size_t len = (size_t)(line_end - s);
        if (len && s[0] == '[' && ++groups > 1)
            break;
        if (len > 5 && memcmp(s, "Name=", 5) == 0) {
            *name = s + 5;
            *name_len = (int)(len - 5);
        } else if (len > 5 && memcmp(s, "Exec=", 5) == 0 && !*exec) {
            *exec = s + 5;
            *exec_len = (int)(len - 5);
        } else if (len > 7 && memcmp(s, "Hidden=", 7) == 0) {
            *hidden = s[7] == 't' || (s[7] >= '1' && s[7] <= '9');
        }
        s = line_end + 1;
    }
}

static void list_dir(const char *dir)
{
    DIR *d = opendir(dir);
    if (!d)
        return;
    int dir_fd = dirfd(d);
    const struct dirent *e;
    while ((e = readdir(d))) {
        if (!is_entry_name(e->d_name))
            continue;
        if (e->d_type != DT_REG) {
            struct stat st;
            if ((e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) || fstatat(dir_fd, e->d_name, &st, 0) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
        }
        int fd = openat(dir_fd, e->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n = read(fd, text, sizeof text);
        close(fd);
        if (n < 0)
            continue;
        const char *name = e->d_name, *exec = "";
        int name_len = (int)strlen(e->d_name), exec_len = 0, hidden = 0;
        const char *found_exec = NULL;
        scan(text, (size_t)n, &name, &name_len, &found_exec, &exec_len, &hidden);
        if (found_exec)
            exec = found_exec;
        printf("%-5s  %.*s  %.*s  xdg:%016llx\n", hidden ? "off" : "on", name_len, name, exec_len, exec,
               (unsigned long long)path_id(dir, e->d_name));
    }
    closedir(d);
}

int main(void)
{
    static char user[4096];
    const char *config = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (config && config[0] == '/')
        snprintf(user, sizeof user, "%s/autostart", config);
    else if (home && home[0] == '/')
        snprintf(user, sizeof user, "%s/.config/autostart", home);
    printf("STATE  NAME  COMMAND  ID\n");
    if (user[0])
        list_dir(user);
    list_dir("/etc/xdg/autostart");
    list_dir("/etc/autostart");
    return fflush(stdout) == 0 ? 0 : 1;
}
