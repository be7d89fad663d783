/*
 * Skips the bytes already filled: whole parts are dropped, the next is trimmed, and overfilling
 * leaves no parts.
 */
#include "engine/stream_source.h"

namespace jx {

Parts unfilled(Parts parts, std::size_t filled) {
  while (!parts.empty() && filled >= parts.front().size()) {
    filled -= parts.front().size();
    parts = parts.subspan(1);
  }
  if (!parts.empty()) parts.front() = parts.front().subspan(filled);
  return parts;
}

}  // namespace jx
