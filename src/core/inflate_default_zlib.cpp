// The build's inflater: zlib's (no libdeflate for this target).
#include "core/inflate.h"

namespace zin {

std::unique_ptr<Inflater> makeInflater() {
  return makeZlibInflater();
}

}  // namespace zin
