#pragma once
// A bounds-checked walk over the JPEG streams of encapsulated pixel data, run before any
// decoder sees them. The decoders behind DCMTK trust the marker structure: a run of fill
// bytes, a segment length of 0 or 1, or a segment reaching past the data can send their
// marker scans into loops that never end or reads past the buffer (a TEM marker after a
// run of fill bytes makes the toolkit's scan for the bit depth spin forever). The walk
// accepts only streams whose structure is plain: SOI, marker segments with lengths that
// fit, a frame header before the first scan, entropy-coded data ended by a marker, EOI;
// no fill bytes before the first scan and no TEM marker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::dicom {

enum class JpegFamily {
  dct,       // baseline and extended (processes 1, 2 and 4)
  lossless,  // lossless (process 14)
  jpegLs,    // JPEG-LS, lossless and near-lossless
};

// One fragment of encapsulated pixel data (the offset table left out).
struct JpegFragment {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Walks the JPEG streams of a pixel data element's fragments. A stream starts at the
// start of a fragment and may run on into the following fragments; after its EOI the rest
// of that fragment is padding. Returns an empty text when every stream is sound,
// otherwise what is wrong and where ("a segment length of 0 at byte 20 of fragment 1").
std::string checkJpegStreams(const std::vector<JpegFragment>& fragments, JpegFamily family);

}  // namespace vorn::dicom
