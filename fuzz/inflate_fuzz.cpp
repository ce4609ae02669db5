// zlib's and libdeflate's inflaters on the same streams: they must agree on every input, on the
// outcome and, when the buffer fills, on every byte. An input is read as a zlib stream as it is,
// or as data the harness compresses itself (any level and strategy, so fixed, stored and
// several-block streams come often) and then damages in one byte; either way it is cut into
// up to four pieces, as a PNG's image data may be cut into chunks.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/inflate.h"
#include "fuzz_input.h"

namespace {

using zin::fuzz::Reader;
using Bytes = std::vector<std::uint8_t>;

std::size_t twoBytes(Reader& in) {
  const std::size_t low = in.byte();
  return low | std::size_t{in.byte()} << 8;
}

Bytes compressed(std::span<const std::uint8_t> data, int level, int strategy) {
  z_stream z{};
  CHECK(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) == Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept across inputs, as the program keeps its inflater across draws.
  static const std::unique_ptr<zin::Inflater> zlib = zin::makeZlibInflater();
  static const std::unique_ptr<zin::Inflater> libdeflate = zin::makeLibdeflateInflater();
  CHECK(zlib && libdeflate);

  Reader in(std::span(data, size));
  const std::uint8_t form = in.byte();
  std::vector<std::size_t> cuts(in.byte() % 4);
  for (std::size_t& at : cuts) at = twoBytes(in);
  Bytes stream;
  std::size_t outSize;
  if (form & 1) {
    const int level = in.byte() % 10;
    const int strategy = in.byte() % 5;  // default, filtered, Huffman only, runs, fixed
    const auto sizeChange = static_cast<std::int8_t>(in.byte());
    const std::size_t damageAt = twoBytes(in);
    const std::uint8_t damage = in.byte();
    const auto payload = in.rest();
    stream = compressed(payload, level, strategy);
    stream[damageAt % stream.size()] ^= damage;
    outSize = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(payload.size()) + sizeChange));
  } else {
    outSize = twoBytes(in);
    const auto rest = in.rest();
    stream.assign(rest.begin(), rest.end());
  }

  for (std::size_t& at : cuts) at = stream.empty() ? 0 : at % (stream.size() + 1);
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t from = 0;
  for (std::size_t at : cuts) {
    pieces.push_back(std::span(stream).subspan(from, at - from));
    from = at;
  }
  pieces.push_back(std::span(stream).subspan(from));

  Bytes byZlib(outSize, 0x11);
  Bytes byLibdeflate(outSize, 0x22);
  const zin::InflateResult expected = zlib->inflate(pieces, byZlib);
  const zin::InflateResult result = libdeflate->inflate(pieces, byLibdeflate);
  CHECK(result == expected);
  if (result == zin::InflateResult::Full) CHECK(byZlib == byLibdeflate);
  return 0;
}
