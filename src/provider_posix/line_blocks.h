/* SPDX-License-Identifier: MIT */
/*
 * The line reader's block finders: for a block of up to 64 bytes, one bit
 * per byte that may end a line. Every byte up to 13 is taken, which holds
 * NUL, CR and LF and costs one comparison; a reader looks at each set bit's
 * byte, so a tab (9) or another low byte among them is passed over there.
 *
 * Three of them, the same bits from each: the portable one, SSE2 (every
 * x86-64 processor has it) and AVX2, which is never assumed by the build
 * but compiled into functions of its own and chosen at run time where the
 * processor has it. Private to the desktop-file reader.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(BOLVI_NO_SIMD) && defined(__SSE2__)
#define ZU_HAVE_SSE2_BLOCKS 1
#include <emmintrin.h>
#endif
#if defined(ZU_HAVE_SSE2_BLOCKS) && defined(__x86_64__)
#define ZU_HAVE_AVX2_BLOCKS 1
/* AVX2, and the bit instructions that every processor with it has
 * (BMI1 and BMI2), asked of the processor together. */
#define ZU_AVX2_TARGET "avx2,bmi,bmi2"
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr size_t block = 64;
constexpr unsigned char last_low_byte = 13;

/* A partial block is read from a copy padded with bytes that are never
 * taken, so the vector loads stay inside the text. */
struct padded_block {
    alignas(32) char bytes[block];
    const char *of(const char *p, size_t n)
    {
        memset(bytes, 0x7f, sizeof bytes);
        memcpy(bytes, p, n);
        return bytes;
    }
};

/* Each finder is an object made once per pass, so that its constants stay
 * in registers over the whole pass. Besides the bits of a block, low_noting
 * keeps the least byte of the blocks it has seen, so that a pass learns at
 * its end whether the text held a NUL (met_nul) without a search of its
 * own. */
struct portable_blocks {
    mutable unsigned char least = 0xff;
    inline uint64_t low(const char *p, size_t n) const
    {
        uint64_t m = 0;
        for (size_t i = 0; i < n; i++)
            m |= static_cast<uint64_t>(static_cast<unsigned char>(p[i]) <= last_low_byte) << i;
        return m;
    }
    inline uint64_t low_noting(const char *p, size_t n) const
    {
        for (size_t i = 0; i < n; i++)
            least = static_cast<unsigned char>(p[i]) < least ? static_cast<unsigned char>(p[i]) : least;
        return low(p, n);
    }
    bool met_nul() const { return least == 0; }
    /* The first place in [p, end) where the bytes a and then b stand;
     * NULL when there is none. */
    inline const char *find_pair(const char *p, const char *end, char a, char b) const
    {
        for (; p + 1 < end; p++) {
            p = static_cast<const char *>(memchr(p, a, static_cast<size_t>(end - 1 - p)));
            if (!p)
                return nullptr;
            if (p[1] == b)
                return p;
        }
        return nullptr;
    }
};

#ifdef ZU_HAVE_SSE2_BLOCKS
struct sse2_blocks {
    __m128i thirteen = _mm_set1_epi8(static_cast<char>(last_low_byte));
    mutable __m128i least = _mm_set1_epi8(static_cast<char>(0xff));
    template <bool noting = false>
    inline uint64_t low(const char *p, size_t n) const
    {
        padded_block pad;
        if (n < block)
            p = pad.of(p, n);
        uint64_t m = 0;
        for (size_t k = 0; k < block; k += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
            __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v);
            if (noting)
                least = _mm_min_epu8(least, v);
            m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(low))) << k;
        }
        return m;
    }
    inline uint64_t low_noting(const char *p, size_t n) const { return low<true>(p, n); }
    bool met_nul() const
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
    }
    inline const char *find_pair(const char *p, const char *end, char a, char b) const
    {
        const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
        for (; end - p > 16; p += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
            unsigned m = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
            if (m)
                return p + __builtin_ctz(m);
        }
        return portable_blocks().find_pair(p, end, a, b);
    }
};
#endif

#ifdef ZU_HAVE_AVX2_BLOCKS
/* Only ever called from functions compiled for AVX2 themselves, once the
 * processor is known to have it. */
struct avx2_blocks {
    __m256i thirteen;
    mutable __m256i least;
    __attribute__((target(ZU_AVX2_TARGET))) avx2_blocks()
        : thirteen(_mm256_set1_epi8(static_cast<char>(last_low_byte))), least(_mm256_set1_epi8(static_cast<char>(0xff)))
    {
    }
    template <bool noting = false>
    inline __attribute__((target(ZU_AVX2_TARGET))) uint64_t low(const char *p, size_t n) const
    {
        padded_block pad;
        if (n < block)
            p = pad.of(p, n);
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        if (noting)
            least = _mm256_min_epu8(least, _mm256_min_epu8(a, b));
        uint64_t lo = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, thirteen), a)));
        uint64_t hi = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(b, thirteen), b)));
        return lo | hi << 32;
    }
    inline __attribute__((target(ZU_AVX2_TARGET))) uint64_t low_noting(const char *p, size_t n) const
    {
        return low<true>(p, n);
    }
    __attribute__((target(ZU_AVX2_TARGET))) bool met_nul() const
    {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
    }
    inline __attribute__((target(ZU_AVX2_TARGET))) const char *find_pair(const char *p, const char *end, char a,
                                                                 char b) const
    {
        const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
        for (; end - p > 32; p += 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
            unsigned m = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb))));
            if (m)
                return p + __builtin_ctz(m);
        }
        return portable_blocks().find_pair(p, end, a, b);
    }
    /* Asked of the processor once, on the first scan rather than at load
     * (each question may stop a virtual machine for the hypervisor): AVX2
     * with BMI1 and BMI2, and the system saving the vector registers that
     * it uses. Threads that race on the first scan find the same answer. */
    static bool available()
    {
        static int known; /* 0: not asked yet, 1: no, 2: yes */
        int k = __atomic_load_n(&known, __ATOMIC_RELAXED);
        if (!k) {
            k = detect() ? 2 : 1;
            __atomic_store_n(&known, k, __ATOMIC_RELAXED);
        }
        return k == 2;
    }

private:
    static bool detect()
    {
        constexpr unsigned osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5, bmi1 = 1u << 3, bmi2 = 1u << 8;
        constexpr unsigned xmm_ymm_state = 0x6;
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (osxsave | avx)) != (osxsave | avx))
            return false;
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & xmm_ymm_state) != xmm_ymm_state)
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (avx2 | bmi1 | bmi2)) == (avx2 | bmi1 | bmi2);
    }
};
#endif

#ifdef ZU_HAVE_SSE2_BLOCKS
using default_blocks = sse2_blocks;
#else
using default_blocks = portable_blocks;
#endif

}
