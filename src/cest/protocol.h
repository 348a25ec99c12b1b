#pragma once
// Where a CEST series' acquisition protocol comes from, and the Pulseq protocol file.
//
// A protocol is read from an offset list (NAME.offsets, cest/offset_list.h) or from a
// Pulseq-CEST sequence file (NAME.seq). Of a sequence file only the [DEFINITIONS]
// section is read: a "key value..." line per definition, of which these are used
//   offsets_ppm  the saturation offset of every dynamic in acquisition order (ppm)
//   M0_offset    dynamics whose |offset| >= |M0_offset| are unsaturated M0 images
//   B1           saturation amplitude (microtesla)
//   tp           saturation time (seconds)
//   FREQ         water resonance frequency (MHz)
//   B0           main field (tesla)
// Other definitions and sections are skipped. A file without offsets_ppm, without M0
// image, or whose numbers do not parse is refused naming the file and the line.
//
// Commands look for NAME.offsets first and then NAME.seq beside the series NAME.img,
// and say on stderr which protocol they used (protocolDescription).

#include <cstdint>
#include <memory>
#include <string>

#include "cest/offset_list.h"
#include "series/result.h"

namespace vorn {

// The Pulseq file beside a series: NAME.seq.
std::string sequenceProtocolPath(const std::string& seriesPath);
// NAME.offsets when it exists, else NAME.seq when it exists, else empty.
std::string findProtocolFile(const std::string& seriesPath);
// True for a path ending in ".seq" (any case).
bool isSequenceProtocolPath(const std::string& path);

// Parses the text of a sequence file; `path` only names the file in messages. Every
// dynamic's line number is that of the offsets_ppm line.
Expected<OffsetList> parseSequenceProtocol(const std::string& text, const std::string& path);
// Reads a sequence file. Only the start of the file up to the end of [DEFINITIONS] is
// read (the sequence blocks after it can be large); definitions reaching beyond 4 MB
// are refused.
Expected<OffsetList> readSequenceProtocol(const std::string& path);

// A protocol file to be copied beside an imported series: what it says and its bytes.
struct ProtocolCopy {
  OffsetList list;
  std::string text;
};
// Reads (readOffsetList) and keeps the file's bytes; a file above 64 MB is refused.
Expected<ProtocolCopy> readProtocolCopy(const std::string& path);
// Where the protocol goes beside a series: NAME.seq for a sequence file, else NAME.offsets.
std::string protocolPathBeside(const OffsetList& list, const std::string& seriesPath);

// The protocol a command used, for its one line on stderr: the file with its counts of
// saturated and M0 images, or, without a protocol file, "even grid A … B ppm, no
// NAME.offsets or NAME.seq found". `protocol` may be null (the even grid of the
// settings, dynamic 0 the M0 image).
std::string protocolDescription(const CestProtocol* protocol, const std::string& seriesPath, double rangeStart,
                                double rangeEnd);

// The short form the analysis window shows under its chart: "protocol: NAME.seq — 33
// offsets, 1 M0" (the file's name only, ", N in the fit range" when the range leaves some
// out), or "even grid −5 … 5 ppm" without a protocol file (negative numbers with a minus
// sign).
std::string protocolLine(const CestProtocol* protocol, double rangeStart, double rangeEnd);

// The protocol the analysis window uses for the series at `seriesPath`: the protocol file
// beside it (findProtocolFile) with the window's frequency range as the fit range, or null
// without a protocol file (the even grid over the range, as before). Fails as protocolFor
// does, for an unreadable file, a wrong length or a range that keeps no offset.
Expected<std::shared_ptr<const CestProtocol>> windowProtocol(const std::string& seriesPath, int32_t dynamicCount,
                                                             double rangeStart, double rangeEnd);

}  // namespace vorn
