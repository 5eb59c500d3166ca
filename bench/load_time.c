/* SPDX-License-Identifier: MIT */
/*
 * bolvi_load_time LIBRARY [--objects]: loads LIBRARY with dlopen (RTLD_NOW,
 * so every symbol is bound, as at a host's start) in this fresh process and
 * prints how long that took in nanoseconds. With --objects it then prints
 * each shared object the load brought in, one per line.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static int before;
static int seen;

static int count_objects(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)info;
    (void)size;
    (void)data;
    before++;
    return 0;
}

static int print_new(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    (void)data;
    if (seen++ >= before && info->dlpi_name && info->dlpi_name[0])
        printf("%s\n", info->dlpi_name);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY [--objects]\n", argv[0]);
        return 2;
    }
    dl_iterate_phdr(count_objects, NULL);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    void *h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (!h) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    printf("%lld\n", (long long)(b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec));
    if (argc > 2 && strcmp(argv[2], "--objects") == 0)
        dl_iterate_phdr(print_new, NULL);
    return 0;
}
