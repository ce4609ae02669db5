// The picture down the left of the setup's first and last pages.
#pragma once

#include "image.h"

namespace artgen {

constexpr int kSideWidth = 164;
constexpr int kSideHeight = 314;

// Opaque: the fly, large, walking up a softly lit sage ground, the prints of its feet
// trailing behind it.
Image drawSidePicture();

}  // namespace artgen
