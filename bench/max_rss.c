/* SPDX-License-Identifier: MIT */
/*
 * bolvi_max_rss PROGRAM [ARG...]: runs PROGRAM (a path) with this process's
 * environment, its standard input and output on /dev/null, waits for it with
 * wait4 and prints "MAX_RSS_KIB EXIT_STATUS" (-1 when it did not exit).
 *
 * A child's maximum resident set starts from what its parent held when it
 * forked, so a large benchmark process would lend its own to the program
 * it measures; this launcher is small, and the figure it reports is the
 * program's own within about a megabyte.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: bolvi_max_rss PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        perror("bolvi_max_rss: fork");
        return 1;
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC), out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(127);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    pid_t w;
    do
        w = wait4(pid, &status, 0, &ru);
    while (w < 0 && errno == EINTR);
    if (w != pid) {
        perror("bolvi_max_rss: wait4");
        return 1;
    }
    printf("%ld %d\n", ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return fflush(stdout) == 0 ? 0 : 1;
}
