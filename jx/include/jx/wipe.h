#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jx {

// Overwrites memory that held a secret, in a way the compiler cannot drop.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);
void wipe(std::vector<std::uint8_t>& bytes);

}  // namespace jx
