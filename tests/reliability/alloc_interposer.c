/* SPDX-License-Identifier: MIT */
/*
 * malloc, calloc, realloc and free for the allocation-failure tests: they
 * forward to the C library's own allocator and, on the armed thread, refuse
 * the chosen requests and keep a table of the blocks handed out, so a test
 * can tell whether the code under test freed everything it took.
 *
 * The table is a fixed array: the interposer itself never allocates.
 */
#include "alloc_interposer.h"

#include <errno.h>
#include <stddef.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void __libc_free(void *ptr);

enum { off = 0, failing, draining };
enum { table_size = 16384 };

/* The state is per thread; the table and counts belong to the one thread
 * that armed the interposer (tests arm one thread at a time). */
static __thread int state;
static unsigned long nth_request, requests, refused;
static int sticky_mode, last_refused, overflow;
static void *table[table_size];
static size_t table_end; /* slots past this one are all empty */

static void track(void *p)
{
    for (size_t i = 0; i < table_end; i++) {
        if (!table[i]) {
            table[i] = p;
            return;
        }
    }
    if (table_end < table_size)
        table[table_end++] = p;
    else
        overflow = 1;
}

/* 1 when p was tracked. */
static int untrack(void *p)
{
    for (size_t i = 0; i < table_end; i++) {
        if (table[i] == p) {
            table[i] = NULL;
            return 1;
        }
    }
    return 0;
}

/* 1 when this request is to be refused. */
static int refuse(void)
{
    requests++;
    int no = nth_request && (requests == nth_request || (sticky_mode && requests > nth_request));
    last_refused = no;
    if (no) {
        refused++;
        errno = ENOMEM;
    }
    return no;
}

void fault_arm(unsigned long nth, int sticky)
{
    for (size_t i = 0; i < table_end; i++)
        table[i] = NULL;
    table_end = 0;
    nth_request = nth;
    sticky_mode = sticky;
    requests = refused = 0;
    last_refused = overflow = 0;
    state = failing;
}

void fault_stop(void)
{
    if (state == failing)
        state = draining;
}

struct fault_report fault_end(void)
{
    struct fault_report r;
    state = off;
    r.requests = requests;
    r.refused = refused;
    r.last_refused = last_refused;
    r.outstanding = 0;
    for (size_t i = 0; i < table_end; i++)
        r.outstanding += table[i] != NULL;
    r.overflow = overflow;
    return r;
}

void *malloc(size_t size)
{
    if (state != failing)
        return __libc_malloc(size);
    if (refuse())
        return NULL;
    void *p = __libc_malloc(size);
    if (p)
        track(p);
    return p;
}

void *calloc(size_t count, size_t size)
{
    if (state != failing)
        return __libc_calloc(count, size);
    if (refuse())
        return NULL;
    void *p = __libc_calloc(count, size);
    if (p)
        track(p);
    return p;
}

void *realloc(void *ptr, size_t size)
{
    if (state == off)
        return __libc_realloc(ptr, size);
    if (ptr && size == 0) {
        /* The C library's realloc frees the block here. */
        untrack(ptr);
        return __libc_realloc(ptr, size);
    }
    if (state == draining) {
        /* A tracked block that moves stays tracked under its new address. */
        void *p = __libc_realloc(ptr, size);
        if (p && ptr && untrack(ptr))
            track(p);
        return p;
    }
    if (refuse())
        return NULL; /* the old block stays as it was */
    void *p = __libc_realloc(ptr, size);
    if (p) {
        if (ptr)
            untrack(ptr);
        track(p);
    }
    return p;
}

void free(void *ptr)
{
    if (ptr && state != off)
        untrack(ptr);
    __libc_free(ptr);
}
