#pragma once

namespace jx {

// What the processor offers that the library's code uses, probed once on first use and
// read-only after.
struct CpuFeatures {
  bool avx = false;
  bool avx512f = false;
  // AVX-512 F, BW and VBMI together: the 512-bit byte permutations of the block kernel.
  bool avx512_byte_permutations = false;
};

const CpuFeatures& cpu_features();

}  // namespace jx
