/*
 * Zeroes secret memory with explicit_bzero, whose store the compiler may not remove.
 */
#include "jx/wipe.h"

#include <string.h>

namespace jx {

void wipe(void* data, std::size_t size) { ::explicit_bzero(data, size); }
void wipe(std::string& text) { wipe(text.data(), text.size()); }
void wipe(std::vector<std::uint8_t>& bytes) { wipe(bytes.data(), bytes.size()); }

}  // namespace jx
