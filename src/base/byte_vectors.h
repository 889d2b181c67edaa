// Sixteen bytes handled at once, for the readers that test many bytes of a line for a few
// values: the compiler's vectors, with the gathering of their top bits that x86 does in one
// instruction and other machines byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

// Sixteen bytes as one vector.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The sixteen bytes at `at`, which need not be aligned.
inline Bytes16 Load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Sixteen copies of byte.
inline Bytes16 Splat16(unsigned char byte) {
  return Bytes16{} + byte;
}

// The top bits of the sixteen bytes, the first byte's lowest: of a comparison's result, the
// places where it held.
inline uint32_t TopBits(Bytes16 bytes) {
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(bytes)));
#else
  uint32_t bits = 0;
  for (int k = 0; k < 16; ++k)
    bits |= static_cast<uint32_t>(bytes[k] >> 7) << k;
  return bits;
#endif
}

// The places among the sixteen bytes that hold byte, as bits.
inline uint32_t BitsOf(Bytes16 bytes, unsigned char byte) {
  return TopBits(reinterpret_cast<Bytes16>(bytes == Splat16(byte)));
}

}  // namespace qx
