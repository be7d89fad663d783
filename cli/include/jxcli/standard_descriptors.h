#pragma once

namespace jxcli {

// Fills each of the standard descriptors 0, 1 and 2 that the program was started without
// with a descriptor that can be neither read nor written, so that no file the run opens takes
// its number, while using it still fails as using a closed descriptor does. Called before
// anything else opens a file.
void hold_closed_standard_descriptors();

}  // namespace jxcli
