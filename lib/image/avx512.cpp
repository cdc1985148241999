// AVX-512 row kernels of the colour pass: the AVX2 kernels' body (x86_colour_kernels.inc) with
// each 256-entry byte look-up done by two vpermi2b from a table held in four registers, instead
// of 16 shuffles and 15 blends. Every function carries the AVX-512 target itself; the kernels run
// only after the CPU said it has AVX-512 F, BW, VL and VBMI.
//
// Test builds with VEXACAP_EMULATED_AVX512 compile this file against SIMDe's portable AVX-512
// (the AVX2 parts stay native, the file is built with -mavx2), so that the image tests run these
// kernels on any CPU with AVX2. Such a library is for tests only: it is slower than AVX2.
#if defined(__x86_64__)

#if defined(VEXACAP_EMULATED_AVX512)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define KERNEL_TARGET
#else
// GCC 12 takes the undefined upper half that _mm512_castsi512_si256 passes on inside its header
// for a use of an uninitialised value; the cast uses no such value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#define KERNEL_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

#include <cstring>

#include "image/kernels.h"

#define KERNEL_FN KERNEL_TARGET
#define KERNEL_INLINE KERNEL_TARGET __attribute__((always_inline)) inline

namespace {
namespace avx512 {

// ---- A 256-entry byte table ------------------------------------------------------------

// Entries 0 ... 127 in part[0] and part[1], 128 ... 255 in part[2] and part[3]: loaded once a
// call, kept in registers across the blocks (three tables take 12 of the 32).
struct ByteTable {
    __m512i part[4];
};

KERNEL_INLINE ByteTable load_table(const uint8_t* table) {
    ByteTable t;
    for (int k = 0; k < 4; ++k) t.part[k] = _mm512_loadu_si512(table + 64 * k);
    return t;
}

// vpermi2b looks up the low 7 bits of each index in a 128-entry half of the table; bit 7 picks
// the half. Only the low 32 bytes of the 64-byte registers are used.
KERNEL_INLINE __m256i lookup(const ByteTable& t, __m256i idx) {
    const __m512i wide = _mm512_castsi256_si512(idx);
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], wide, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], wide, t.part[3]);
    return _mm256_mask_blend_epi8(_mm256_movepi8_mask(idx), _mm512_castsi512_si256(low),
                                  _mm512_castsi512_si256(high));
}

#include "image/x86_colour_kernels.inc"

}  // namespace avx512
}  // namespace

InteriorFn avx512_interior(const Job& j, bool reverse) {
    return avx512::colour_interior(j, reverse);
}

#endif
