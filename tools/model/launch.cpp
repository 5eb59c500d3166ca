/* SPDX-License-Identifier: MIT */
#include "model/launch.h"
#include "model/format.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* A value with its string escapes undone (\s, \n, \t, \r, \\), blanks
 * after it left out; false when it does not fit. */
bool unescape(std::string_view v, char *out, size_t size)
{
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    size_t n = 0;
    for (size_t i = 0; i < v.size(); i++) {
        char c = v[i];
        if (c == '\\' && i + 1 < v.size()) {
            const char e = v[++i];
            c = e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '\\' ? '\\' : '\0';
            if (!c) {
                /* Not a string escape: left for the quoting to read. */
                if (n + 2 >= size)
                    return false;
                out[n++] = '\\';
                c = e;
            }
        }
        if (n + 1 >= size)
            return false;
        out[n++] = c;
    }
    out[n] = '\0';
    return true;
}

struct words {
    cli_launch *c;
    size_t used;
    bool full;
};

bool put_char(words *w, char ch)
{
    if (w->used + 1 >= sizeof w->c->text) {
        w->full = true;
        return false;
    }
    w->c->text[w->used++] = ch;
    return true;
}

bool put_text(words *w, std::string_view s)
{
    for (char ch : s) {
        if (!put_char(w, ch))
            return false;
    }
    return true;
}

bool end_word(words *w, size_t start)
{
    if (!put_char(w, '\0'))
        return false;
    if (w->c->argc == cli_launch_words_max) {
        w->full = true;
        return false;
    }
    w->c->argv[w->c->argc++] = w->c->text + start;
    return true;
}

}

bool cli_launch_prepare(cli_launch *c, std::string_view exec, std::string_view path_key, std::string_view name,
                        std::string_view icon, const char *file, char *why, size_t why_size)
{
    c->argc = 0;
    c->argv[0] = nullptr;
    c->dir[0] = '\0';
    why[0] = '\0';
    char line[cli_launch_text_size];
    if (!unescape(exec, line, sizeof line) || !unescape(path_key, c->dir, sizeof c->dir)) {
        cli_format(why, why_size, "its Exec or Path is too long to be run here");
        return false;
    }
    char icon_text[1024], name_text[1024];
    (void)unescape(icon, icon_text, sizeof icon_text);
    (void)unescape(name, name_text, sizeof name_text);
    words w = {c, 0, false};
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            p++;
        if (!*p)
            break;
        const size_t start = w.used;
        bool quoted = false, any = false, code_only = false, icon_code = false;
        const char *word_start = p;
        while (*p && (quoted || (*p != ' ' && *p != '\t' && *p != '\n'))) {
            if (*p == '"') {
                quoted = !quoted;
                any = true;
                p++;
                continue;
            }
            if (quoted && *p == '\\' && p[1] && strchr("\"`$\\", p[1])) {
                (void)put_char(&w, p[1]);
                p += 2;
                continue;
            }
            if (!quoted && *p == '%' && p[1]) {
                const char f = p[1];
                p += 2;
                if (f == '%')
                    (void)put_char(&w, '%');
                else if (f == 'c')
                    (void)put_text(&w, name_text);
                else if (f == 'k')
                    (void)put_text(&w, file);
                else if (f == 'i')
                    icon_code = true;
                /* %f %F %u %U and the deprecated codes: no files, no URLs. */
                code_only = p - word_start == 2;
                continue;
            }
            (void)put_char(&w, *p++);
        }
        if (quoted) {
            cli_format(why, why_size, "its Exec has a quote that is never closed");
            return false;
        }
        if (icon_code && code_only) {
            /* %i alone: "--icon ICON" when there is an icon, else nothing. */
            if (icon_text[0] && (!put_text(&w, "--icon") || !end_word(&w, start) ||
                                 !put_text(&w, icon_text) || !end_word(&w, w.used - strlen(icon_text))))
                break;
            continue;
        }
        if (code_only && w.used == start && !any)
            continue;
        if (!end_word(&w, start))
            break;
    }
    if (w.full) {
        cli_format(why, why_size, "its Exec is too long to be run here");
        return false;
    }
    c->argv[c->argc] = nullptr;
    if (!c->argc) {
        cli_format(why, why_size, "its Exec names no program");
        return false;
    }
    return true;
}

pid_t cli_launch_run(const cli_launch *c, char *why, size_t why_size)
{
    /* The child that runs it says its process id, and, when the program
     * could not be run, its errno and where it failed; an exec that works
     * closes the pipe unseen. */
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        cli_format(why, why_size, "no pipe: %s", strerror(errno));
        return -1;
    }
    fflush(nullptr);
    const pid_t first = fork();
    if (first < 0) {
        cli_format(why, why_size, "can't fork: %s", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (first == 0) {
        close(fds[0]);
        (void)setsid();
        const pid_t second = fork();
        if (second != 0) {
            int report[3] = {second, second < 0 ? errno : 0, 0};
            if (second < 0)
                (void)!write(fds[1], report, sizeof report);
            _exit(second < 0);
        }
        int report[3] = {static_cast<int>(getpid()), 0, 0};
        (void)!write(fds[1], report, sizeof report[0]);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
            report[1] = errno;
            report[2] = 1;
            (void)!write(fds[1], report + 1, 2 * sizeof report[0]);
            _exit(127);
        }
        if (c->dir[0] && chdir(c->dir) != 0) {
            report[1] = errno;
            report[2] = 2;
            (void)!write(fds[1], report + 1, 2 * sizeof report[0]);
            _exit(127);
        }
        execvp(c->argv[0], c->argv);
        report[1] = errno;
        report[2] = 3;
        (void)!write(fds[1], report + 1, 2 * sizeof report[0]);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    int report[3] = {-1, 0, 0};
    size_t got = 0;
    while (got < sizeof report) {
        const ssize_t r = read(fds[0], reinterpret_cast<char *>(report) + got, sizeof report - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(fds[0]);
    if (got < sizeof report[0] || report[0] <= 0) {
        cli_format(why, why_size, "can't fork: %s", strerror(report[1] ? report[1] : EAGAIN));
        return -1;
    }
    if (got == sizeof report) {
        const int err = report[1];
        if (report[2] == 2)
            cli_format(why, why_size, "can't go to its folder '%s' (Path): %s", c->dir, strerror(err));
        else if (report[2] == 3)
            cli_format(why, why_size, "can't run '%s': %s", c->argv[0], strerror(err));
        else
            cli_format(why, why_size, "can't open /dev/null: %s", strerror(err));
        return -1;
    }
    return report[0];
}
