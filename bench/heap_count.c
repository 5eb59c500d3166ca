/* SPDX-License-Identifier: MIT */
/*
 * Heap counting by interposition: these definitions in the executable take
 * the place of the C library's for the whole process, and forward to the
 * C library's own entry points. Block sizes come from malloc_usable_size,
 * so the figure is what the allocator really hands out.
 */
#include "heap_count.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t n);
extern void *__libc_calloc(size_t n, size_t size);
extern void *__libc_realloc(void *p, size_t n);
extern void *__libc_memalign(size_t align, size_t n);
extern void __libc_free(void *p);

static int armed;
static long long in_use;
static long long peak;

static void count_in(void *p)
{
    if (armed && p) {
        in_use += (long long)malloc_usable_size(p);
        if (in_use > peak)
            peak = in_use;
    }
}

static void count_out(void *p)
{
    if (armed && p)
        in_use -= (long long)malloc_usable_size(p);
}

int heap_available(void) { return 1; }

void heap_arm(void)
{
    in_use = 0;
    peak = 0;
    armed = 1;
}

size_t heap_disarm(void)
{
    armed = 0;
    return peak > 0 ? (size_t)peak : 0;
}

void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    count_in(p);
    return p;
}

void *calloc(size_t n, size_t size)
{
    void *p = __libc_calloc(n, size);
    count_in(p);
    return p;
}

void *realloc(void *p, size_t n)
{
    long long before = (armed && p) ? (long long)malloc_usable_size(p) : 0;
    void *q = __libc_realloc(p, n);
    if (armed) {
        if (q) {
            in_use -= before;
            count_in(q);
        } else if (p && n == 0) {
            in_use -= before; /* realloc(p, 0) freed p */
        }
    }
    return q;
}

void free(void *p)
{
    count_out(p);
    __libc_free(p);
}

void *memalign(size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    count_in(p);
    return p;
}

void *aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n)
{
    if (align < sizeof(void *) || (align & (align - 1)) != 0)
        return EINVAL;
    void *p = memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
