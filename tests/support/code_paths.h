#pragma once

// Header only: the benchmarks and fuzz targets link the support library without GoogleTest.

#include <gtest/gtest.h>

#include <functional>

#include "block_kernel.h"
#include "jx/run_settings.h"

namespace jxtest {

// Settings that run the block kernel with `code`.
inline jx::RunSettings settings_for(jx::KernelCode code) {
  jx::RunSettings settings;
  settings.vector_code = code == jx::KernelCode::Vector;
  return settings;
}

// Runs `body` with each code the block kernel can run here: the processor's vector
// instructions where it has them, and the portable code.
inline void on_each_code_path(const std::function<void(jx::KernelCode)>& body) {
  for (jx::KernelCode code : {jx::KernelCode::Vector, jx::KernelCode::Portable}) {
    if (code == jx::KernelCode::Vector && jx::best_kernel_code() != jx::KernelCode::Vector) {
      continue;
    }
    SCOPED_TRACE(code == jx::KernelCode::Vector ? "vector code" : "portable code");
    body(code);
  }
}

}  // namespace jxtest
