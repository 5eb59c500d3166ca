/* SPDX-License-Identifier: MIT */
/* A shared object with one function and no dependency beyond the C
 * library: what a dlopen costs at the least, beside the library's own. */
int bolvi_bench_empty(void);
int bolvi_bench_empty(void) { return 0; }
