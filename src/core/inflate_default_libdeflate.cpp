// The build's inflater: libdeflate's, with zlib for the streams it does not take.
#include "core/inflate.h"

namespace zin {

std::unique_ptr<Inflater> makeInflater() {
  return makeLibdeflateInflater();
}

}  // namespace zin
