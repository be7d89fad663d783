#pragma once

#include <cerrno>

#include "jx/directory_sync.h"

namespace jx {

// Runs `open`, which opens descriptors and gives a Status or a Result. Where it fails for want
// of a free descriptor while `directories` holds some open for their flush, they give way and
// it runs once more, so that a file that would succeed alone does not fail for them.
template <class Open>
auto giving_way(DirectorySync* directories, Open open) -> decltype(open()) {
  auto opened = open();
  if (opened || directories == nullptr) return opened;
  const auto code = opened.error().code();
  if (code != EMFILE && code != ENFILE) return opened;
  if (!directories->give_way()) return opened;
  return open();
}

}  // namespace jx
