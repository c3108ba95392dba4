#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tracetext {

// How many of the Count words at Words are data words before the first marker (a word whose low
// byte is 0): four words at a time, so that long runs cost little more than reading them.
inline std::size_t DataRunLength(const std::uint16_t* Words, std::size_t Count) {
    constexpr std::uint64_t Low = 0x00FF00FF00FF00FFULL, Ones = 0x0001000100010001ULL,
                            Tops = 0x8000800080008000ULL;
    std::size_t I = 0;
#ifdef __SSE2__
    // Sixteen words a step where the processor has the instructions for it.
    const __m128i LowBytes = _mm_set1_epi16(0x00FF), Zero = _mm_setzero_si128();
    for (; I + 16 <= Count; I += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Words + I));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Words + I + 8));
        const __m128i Markers = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(A, LowBytes), Zero),
                                             _mm_cmpeq_epi16(_mm_and_si128(B, LowBytes), Zero));
        if (_mm_movemask_epi8(Markers) != 0) break;
    }
#endif
    for (; I + 4 <= Count; I += 4) {
        std::uint64_t Four;
        std::memcpy(&Four, Words + I, sizeof Four);
        // A 16-bit lane whose low byte is 0 is the only one that borrows into its top bit, since
        // every lane's value is below 256 once masked.
        const std::uint64_t Lanes = Four & Low;
        if (((Lanes - Ones) & Tops) != 0) break;
    }
    while (I < Count && (Words[I] & 0xFF) != 0)
        ++I;
    return I;
}

} // namespace tracetext
