/* SPDX-License-Identifier: MIT */
/*
 * The line reader's block finders, for a block of up to 64 bytes:
 *
 * - low: one bit per byte that may end a line. Every byte up to 13 is
 *   taken, which holds NUL, CR and LF and costs one comparison; a reader
 *   looks at each set bit's byte, so a tab (9) or another low byte among
 *   them is passed over there.
 * - starts: one bit per line start that a reader wants, a byte of its set
 *   of first bytes (a byte_set) just after a CR or LF. A reader that wants
 *   few lines visits only those.
 * - find_pair: the next place two given bytes stand together.
 *
 * Three of them, the same bits from each: the portable one, SSE2 (every
 * x86-64 processor has it) and AVX2, which is never assumed by the build
 * but compiled into functions of its own and chosen at run time where the
 * processor has it; the AVX2 one finds only starts and pairs, for the
 * scan. Besides the bits, low_noting and starts note whether the blocks
 * they have seen held a NUL, so that a pass learns it at its end (met_nul)
 * without a search of its own. Private to the desktop-file reader.
 */
#pragma once

#include <cassert>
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
/* Padding that no finder takes: above every low byte, in no byte_set. */
constexpr unsigned char pad_byte = 0x7f;

/*
 * A set of ASCII bytes no two of which share their low four bits, so that
 * one table lookup by those bits tests a byte: at[k] is the member whose
 * low four bits are k, or 0x80, which no ASCII byte equals. made_well is
 * false for a list that breaks the rule; the sets are constants, checked
 * where they are made.
 */
struct byte_set {
    unsigned char at[16];
    bool in[256]; /* the same set as one flag per byte, for scalar code */
    bool made_well;
    constexpr byte_set(const char *members) : at(), in(), made_well(true)
    {
        for (unsigned char &a : at)
            a = 0x80;
        for (const char *m = members; *m; m++) {
            const unsigned char c = static_cast<unsigned char>(*m);
            if (c >= 0x80 || at[c & 15] != 0x80)
                made_well = false;
            at[c & 15] = c;
            in[c] = true;
        }
    }
    constexpr bool has(unsigned char c) const { return in[c]; }
};

constexpr byte_set line_breaks("\n\r");
constexpr byte_set no_bytes("");
static_assert(line_breaks.made_well, "CR and LF differ in their low bits");

/* A block read from a copy padded with bytes that are never taken, so the
 * vector loads stay inside the text: a partial block, or one whose byte
 * before is not there to read. bytes[0] is the byte before the block. */
struct padded_block {
    alignas(32) char bytes[block + 32];
    const char *of(const char *p, size_t n, bool has_before = false)
    {
        memset(bytes, pad_byte, sizeof bytes);
        if (has_before)
            bytes[0] = p[-1];
        memcpy(bytes + 1, p, n);
        return bytes + 1;
    }
};

/* The portable finder reads eight bytes at a time as one word. */
constexpr uint64_t byte_ones = 0x0101010101010101ULL, byte_highs = 0x8080808080808080ULL;

/* The eight bytes at p as a word whose lowest byte is p[0]. */
inline uint64_t word_at(const char *p)
{
    uint64_t w;
    memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

/* One bit per byte of w up to 13, bit k for byte k: a byte's high bit
 * stays clear when neither it nor its low seven bits plus 0x72 reach 0x80;
 * the eight high bits are then gathered into one byte by a multiply. */
inline uint64_t low8(uint64_t w)
{
    const uint64_t at_least_14 = ((w & ~byte_highs) + (0x80 - last_low_byte - 1) * byte_ones) | w;
    return ((~at_least_14 & byte_highs) >> 7) * 0x0102040810204080ULL >> 56;
}

/* Each finder is an object made once per pass, with the reader's set of
 * first bytes, so that its constants stay in registers over the pass. */
struct portable_blocks {
    const byte_set &firsts; /* one of the constant sets */
    mutable bool nul = false;
    explicit constexpr portable_blocks(const byte_set &first_bytes = no_bytes) : firsts(first_bytes) {}

    template <bool noting = false>
    inline uint64_t low(const char *p, size_t n) const
    {
        uint64_t m = 0, zeros = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint64_t w = word_at(p + i);
            if (noting)
                zeros |= (w - byte_ones) & ~w & byte_highs;
            m |= low8(w) << i;
        }
        for (; i < n; i++) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            zeros |= c == 0;
            m |= static_cast<uint64_t>(c <= last_low_byte) << i;
        }
        if (noting && zeros)
            nul = true;
        return m;
    }
    inline uint64_t low_noting(const char *p, size_t n) const { return low<true>(p, n); }
    /* Bit i for p[i], i < n, a member of firsts after a CR or LF at
     * p[i - 1], in a text that starts at begin (nothing before it is
     * read). */
    inline uint64_t starts(const char *p, size_t n, const char *begin) const
    {
        return starts_from_low(*this, p, n, p > begin);
    }
    /* starts of a whole block, with text before it. */
    inline uint64_t block_starts(const char *p) const { return starts_from_low(*this, p, block, true); }
    bool met_nul() const { return nul; }

    /* The first place in [p, end) where the bytes a and then b stand;
     * NULL when there is none. */
    static inline const char *find_pair(const char *p, const char *end, char a, char b)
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

    /* starts for a finder without a table lookup in its vectors: from the
     * low bits, each looked at. */
    template <class Blocks>
    static inline uint64_t starts_from_low(const Blocks &f, const char *p, size_t n, bool has_before)
    {
        const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
        uint64_t m = n && has_before && line_breaks.has(u[-1]) && f.firsts.has(u[0]);
        /* The byte after a low byte first: it passes over nearly every
         * line. */
        for (uint64_t bits = f.low_noting(p, n); bits; bits &= bits - 1) {
            const size_t j = static_cast<size_t>(__builtin_ctzll(bits));
            if (j + 1 < n && f.firsts.has(u[j + 1]) && line_breaks.has(u[j]))
                m |= uint64_t{2} << j;
        }
        return m;
    }
};

#ifdef ZU_HAVE_SSE2_BLOCKS
struct sse2_blocks {
    const byte_set &firsts; /* one of the constant sets */
    __m128i thirteen = _mm_set1_epi8(static_cast<char>(last_low_byte));
    mutable __m128i least = _mm_set1_epi8(static_cast<char>(0xff));
    explicit sse2_blocks(const byte_set &first_bytes = no_bytes) : firsts(first_bytes) {}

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
    /* SSE2 has no byte table lookup: the portable way over its low bits. */
    inline uint64_t starts(const char *p, size_t n, const char *begin) const
    {
        return portable_blocks::starts_from_low(*this, p, n, p > begin);
    }
    inline uint64_t block_starts(const char *p) const
    {
        return portable_blocks::starts_from_low(*this, p, block, true);
    }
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
        return portable_blocks::find_pair(p, end, a, b);
    }
};
#endif

#ifdef ZU_HAVE_AVX2_BLOCKS
/* Only ever called from functions compiled for AVX2 themselves, once the
 * processor is known to have it. It finds line starts and pairs; a reader
 * of every line, or of a taken line's end, uses the default finder. */
struct avx2_blocks {
    __m256i breaks; /* line_breaks, in both halves */
    __m256i firsts; /* the reader's first bytes, in both halves */
    mutable __m256i least;
    __attribute__((target(ZU_AVX2_TARGET))) explicit avx2_blocks(const byte_set &first_bytes = no_bytes)
        : breaks(table(line_breaks)), firsts(table(first_bytes)), least(_mm256_set1_epi8(static_cast<char>(0xff)))
    {
    }
    /* Each byte and the one before it are looked up in their tables at
     * once: a line start wanted is a member of both lookups. A partial
     * block is read as the end of the last whole block of text, its bits
     * shifted into place; only a text shorter than that is copied. */
    inline __attribute__((target(ZU_AVX2_TARGET))) uint64_t starts(const char *p, size_t n, const char *begin) const
    {
        assert(n <= block);
        if (n == block)
            return window(p, p == begin);
        if (n && static_cast<size_t>(p + n - begin) > block)
            return window(p + n - block, false) >> (block - n);
        padded_block pad;
        return window(pad.of(p, n, p > begin), false);
    }
    inline __attribute__((target(ZU_AVX2_TARGET))) uint64_t block_starts(const char *p) const
    {
        return window(p, false);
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
        return portable_blocks::find_pair(p, end, a, b);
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
    /* starts for the 64 bytes at p; the byte before them is read unless
     * first, when there is none and it counts as no break. */
    inline __attribute__((target(ZU_AVX2_TARGET))) uint64_t window(const char *p, bool first) const
    {
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 31));
        const __m256i x0 = first ? _mm256_alignr_epi8(y0, _mm256_permute2x128_si256(y0, y0, 0x08), 15)
                                 : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
        least = _mm256_min_epu8(least, _mm256_min_epu8(y0, y1));
        const __m256i s0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(breaks, x0), x0),
                                            _mm256_cmpeq_epi8(_mm256_shuffle_epi8(firsts, y0), y0));
        const __m256i s1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(breaks, x1), x1),
                                            _mm256_cmpeq_epi8(_mm256_shuffle_epi8(firsts, y1), y1));
        const uint64_t lo = static_cast<unsigned>(_mm256_movemask_epi8(s0));
        const uint64_t hi = static_cast<unsigned>(_mm256_movemask_epi8(s1));
        return lo | hi << 32;
    }
    /* The set as the table of a byte shuffle, which looks up each half of
     * the vector in its own half of the table. */
    static __attribute__((target(ZU_AVX2_TARGET))) __m256i table(const byte_set &s)
    {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.at));
        return _mm256_broadcastsi128_si256(t);
    }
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
