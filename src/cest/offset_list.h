#pragma once
// Acquisition protocols beyond the evenly spaced one: an offset list gives every dynamic
// of a slice its saturation offset in ppm, or marks it as an unsaturated M0 image.
//
// The list is a small text file, by default "NAME.offsets" beside the series NAME.img:
// one line per dynamic in acquisition order, either a number (the offset in ppm) or "M0".
// Blank lines and everything after a '#' are ignored. There must be exactly D entries
// and at least one M0.
//
// A `CestProtocol` turns a list (or the even grid of the component settings) into what
// a fit needs: the saturated dynamics to fit, in acquisition order, with their offsets,
// and for each the M0 it is normalised by, interpolated linearly in acquisition order
// between the M0 images around it (drift correction). Before the first M0 and after the
// last one the nearest M0 is used; with a single M0, or on request, the mean of all M0
// images.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// The offset list beside a series: the path up to its last "." followed by ".offsets".
std::string offsetListPath(const std::string& seriesPath);

// The saturation settings a Pulseq protocol file records; NaN when the file does not say
// (an offset list never does).
struct SaturationParameters {
  double b1 = std::numeric_limits<double>::quiet_NaN();    // saturation amplitude B1, microtesla
  double tp = std::numeric_limits<double>::quiet_NaN();    // saturation time, seconds
  double freq = std::numeric_limits<double>::quiet_NaN();  // water resonance frequency, MHz
  double b0 = std::numeric_limits<double>::quiet_NaN();    // main field, tesla
  double m0Offset = std::numeric_limits<double>::quiet_NaN();  // |offset| from which a dynamic is M0
};

struct OffsetList {
  std::string path;               // where it was read from (for messages)
  std::vector<double> offsets;    // per dynamic; NaN for an M0 line
  std::vector<bool> m0;           // per dynamic: an M0 line
  std::vector<int32_t> lines;     // per dynamic: its line number in the file (1-based)
  bool sequenceFile = false;      // read from a Pulseq .seq file (see cest/protocol.h)
  SaturationParameters saturation;
  int32_t size() const { return int32_t(offsets.size()); }
  int32_t m0Count() const;
  // "Offset list PATH" or "Protocol file PATH", the start of a message about the file.
  std::string label() const;
};

// Parses offset-list text; `path` only names the file in messages. Refuses a line that is
// neither a finite number nor "M0" (naming file and line), more than 2000 entries, a list
// without M0 or without any saturated dynamic.
Expected<OffsetList> parseOffsetList(const std::string& text, const std::string& path);
// Reads and parses a file (at most 1 MB); "Cannot read offset list <path>" when it
// cannot be read. A path ending in ".seq" is read as a Pulseq protocol file instead
// (readSequenceProtocol, cest/protocol.h).
Expected<OffsetList> readOffsetList(const std::string& path);
// Refuses a list whose length is not the series' dynamic count D.
Status checkOffsetListLength(const OffsetList& list, int32_t dynamicCount);

// The list of the seed's protocol: dynamic 0 is M0, dynamics 1 ... D-1 are spaced evenly
// from rangeStart to rangeEnd (the offsets computeZSpectrum builds).
OffsetList evenOffsetList(int32_t dynamicCount, double rangeStart, double rangeEnd);

struct CestProtocol {
  int32_t dynamicCount = 0;
  std::vector<int32_t> m0Dynamics;     // the M0 images, in acquisition order
  int32_t firstSaturated = 0;          // first saturated dynamic (the zero-value mask)
  std::vector<int32_t> pointDynamics;  // the fitted saturated dynamics, in acquisition order
  std::vector<double> pointOffsets;    // their listed offsets, ppm
  // The M0 of point i: (1 - m0Weight[i]) * M0[m0Before[i]] + m0Weight[i] * M0[m0After[i]],
  // indices into m0Dynamics; with the mean every M0 has the weight 1 / M.
  std::vector<int32_t> m0Before, m0After;
  std::vector<double> m0Weight;
  bool m0Mean = false;
  // Where the protocol came from: the file read (empty for the even grid) and the
  // saturation settings it records.
  std::string sourcePath;
  bool sequenceFile = false;
  SaturationParameters saturation;

  int32_t pointCount() const { return int32_t(pointDynamics.size()); }

  // The M0 of a pixel or region per point from its signal per dynamic (`signal(k)` the
  // value of dynamic k). Writes the listed offsets and the Z values 1 - S/M0 of the
  // points; false (nothing written) when the first saturated value or an M0 used is 0.
  template <class Signal>
  bool spectrum(const Signal& signal, double* offsets, double* values) const;
  // The same without the test of the first saturated value (a region's mean signal).
  template <class Signal>
  bool normalise(const Signal& signal, double* offsets, double* values) const;
  // The mean of the pixel's M0 images (for the M0 mask).
  template <class Signal>
  double meanM0(const Signal& signal) const;
};

// The protocol of a list: the saturated dynamics whose offset lies in [fitLow, fitHigh]
// (all of them without a fit range), normalised by the interpolated M0 or, with `m0Mean`
// (or a single M0), by the mean M0. Fails when the fit range keeps no offset.
Expected<CestProtocol> makeProtocol(const OffsetList& list, std::optional<std::pair<double, double>> fitRange,
                                    bool m0Mean);

// Options of the command line shared by cest-fit and cest-maps: where the protocol comes
// from. Without an offset list (given or found beside the series), a fit range or the M0
// mean, there is no protocol and the seed's even grid is used exactly as before.
struct ProtocolChoice {
  std::string offsetsPath;  // empty: NAME.offsets, else NAME.seq beside the series when one exists
  std::optional<std::pair<double, double>> fitRange;
  bool m0Mean = false;
};
// The protocol for the series at `seriesPath` with D dynamics and the settings' range;
// null when nothing asks for one.
Expected<std::shared_ptr<const CestProtocol>> protocolFor(const ProtocolChoice& choice, const std::string& seriesPath,
                                                          int32_t dynamicCount, double rangeStart, double rangeEnd);

template <class Signal>
bool CestProtocol::spectrum(const Signal& signal, double* offsets, double* values) const {
  if (signal(firstSaturated) == 0) return false;
  return normalise(signal, offsets, values);
}

template <class Signal>
bool CestProtocol::normalise(const Signal& signal, double* offsets, double* values) const {
  double m0[2000];
  const std::size_t m = m0Dynamics.size();
  double mean = 0.0;
  for (std::size_t j = 0; j < m && j < 2000; ++j) {
    m0[j] = double(signal(m0Dynamics[j]));
    if (m0[j] == 0.0) return false;
    mean += m0[j];
  }
  mean /= double(m);
  const int32_t n = pointCount();
  for (int32_t i = 0; i < n; ++i) {
    const double reference =
        m0Mean ? mean : (1.0 - m0Weight[i]) * m0[m0Before[i]] + m0Weight[i] * m0[m0After[i]];
    offsets[i] = pointOffsets[i];
    values[i] = 1.0 - double(signal(pointDynamics[i])) / reference;
  }
  return true;
}

template <class Signal>
double CestProtocol::meanM0(const Signal& signal) const {
  double sum = 0.0;
  for (int32_t k : m0Dynamics) sum += double(signal(k));
  return m0Dynamics.empty() ? 0.0 : sum / double(m0Dynamics.size());
}

}  // namespace vorn
