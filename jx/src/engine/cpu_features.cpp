/*
 * Probes the processor once, on the first call of cpu_features, and keeps the answer in a
 * function-local static that every later call returns.
 */
#include "engine/cpu_features.h"

namespace jx {
namespace {

CpuFeatures probe() {
  CpuFeatures features;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  features.avx = __builtin_cpu_supports("avx");
  features.avx512f = __builtin_cpu_supports("avx512f");
  // Off x86-64, or without GCC or Clang, every flag stays false and the portable code runs.
  features.avx512_byte_permutations = features.avx512f && __builtin_cpu_supports("avx512bw") &&
                                      __builtin_cpu_supports("avx512vbmi");
#endif
  return features;
}

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = probe();
  return features;
}

}  // namespace jx
