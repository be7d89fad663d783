#pragma once

// Header only: the benchmarks and fuzz targets link the support library without GoogleTest.

#include <gtest/gtest.h>

#include <functional>

#include "engine/block_kernel.h"
#include "engine/context_access.h"
#include "jx/context.h"

namespace jxtest {

// Makes the context's stream run the block kernel with `code`.
inline void run_with(jx::KernelCode code, jx::Context& context) {
  if (code == jx::KernelCode::Portable) jx::ContextAccess::use_portable_kernel(context);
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
