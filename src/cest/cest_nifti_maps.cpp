/*
 * Places the maps of a CEST run in scanner space as float NIfTI files, and reads B0 maps and fit
 * masks back onto the series' pixels. mapGeometry picks the voxel geometry and where the acquired
 * image lies in the N x N square: the series' own voxel size on the full square by default, the
 * imported NIfTI header when one lies beside the series and matches, or else the DICOM record
 * through dicomMapGeometry. mapVolumeFrame wraps that choice for writeNiftiMaps and writeNiftiMap,
 * and readB0Map and readFitMask use the same placement. This is what lets maps written here and
 * maps read back line up pixel for pixel.
 */
#include "cest/cest_nifti_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "cest/lorentz_model.h"
#include "io/nifti/float_nifti.h"
#include "series/dicom_source.h"
#include "series/series_file.h"

namespace vorn {

namespace {

// Pixels that were not fitted get NaN, so they stay distinct from a fitted value of 0.
constexpr float kNotFitted = std::numeric_limits<float>::quiet_NaN();

using Vector = std::array<double, 3>;

// The maps of a series converted from DICOM, in the images' own matrix (Columns x Rows)
// and placed where the scanner's images lie: NIfTI voxel (i, j, k) is series row
// rowOffset + Rows - 1 - j, column columnOffset + i of slice k, and the record holds the
// patient position (LPS) of each squared tile's top-left pixel. NIfTI counts x to the
// right and y to the front (RAS), so the first two coordinates change sign. False when
// the record is missing, older than the matrix it keeps, or does not fit the series.
bool dicomMapGeometry(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices,
                      NiftiGeometry& geometry, NiftiPlacement& placement) {
  const std::optional<DicomSourceRecord> record = readDicomSource(sourcePath);
  // The record must describe images whose larger side is the squared matrix n; otherwise its tiles
  // could not be placed in the maps.
  if (!record || record->rows < 1 || record->columns < 1 || std::max(record->rows, record->columns) != n) return false;
  const int64_t dynamics = source.dynamicCount;
  // One record image per slice and dynamic; the first image of slice s is taken at index s*D, e.g.
  // index 20 for the last of 3 slices with D = 10.
  if (slices != source.sliceCount || dynamics < 1 || int64_t(record->images.size()) != int64_t(slices) * dynamics)
    return false;
  const DicomImageGeometry& first = record->images.front();
  const DicomImageGeometry& last = record->images[std::size_t(int64_t(slices - 1) * dynamics)];
  // A NaN spacing fails the `> 0.0` tests, because comparisons with NaN are false.
  if (!first.known || !last.known || !(record->rowSpacing > 0.0) || !(record->columnSpacing > 0.0)) return false;
  const Vector rowDirection{first.orientation[0], first.orientation[1], first.orientation[2]};
  const Vector columnDirection{first.orientation[3], first.orientation[4], first.orientation[5]};
  // The slice normal is the cross product of the row and column directions; it is used only when
  // there is a single slice.
  const Vector normal{rowDirection[1] * columnDirection[2] - rowDirection[2] * columnDirection[1],
                      rowDirection[2] * columnDirection[0] - rowDirection[0] * columnDirection[2],
                      rowDirection[0] * columnDirection[1] - rowDirection[1] * columnDirection[0]};
  // Gives the offsets and size of the Columns x Rows image within the n x n square.
  const NiftiPlacement p = NiftiPlacement::imported(record->columns, record->rows);
  Vector step{}, origin{};
  const double thickness = source.spacingZ > 0.0f ? double(source.spacingZ) : 1.0;
  for (std::size_t a = 0; a < 3; ++a) {
    // With several slices, the step is the mean spacing from the first to the last slice position.
    // With one slice, it is the normal times the series' slice spacing, or 1 mm when that spacing
    // is not positive.
    step[a] = slices > 1 ? (last.position[a] - first.position[a]) / double(slices - 1) : normal[a] * thickness;
    // Voxel (0,0,0) is the bottom row of the acquired tile, so the origin moves from the top-left
    // pixel by the column offset along the rows and by rowOffset + ny - 1 rows down the columns.
    origin[a] = first.position[a] + p.columnOffset * record->columnSpacing * rowDirection[a] +
                (p.rowOffset + p.ny - 1) * record->rowSpacing * columnDirection[a];
  }
  double affine[3][4];
  for (std::size_t a = 0; a < 3; ++a) {
    const double sign = a < 2 ? -1.0 : 1.0;  // LPS -> RAS
    affine[a][0] = sign * record->columnSpacing * rowDirection[a];
    // NIfTI j counts rows upward, so the column direction is negated on top of the LPS to RAS
    // sign.
    affine[a][1] = -sign * record->rowSpacing * columnDirection[a];
    affine[a][2] = sign * step[a];
    affine[a][3] = sign * origin[a];
  }
  // The determinant of the 3x3 part is zero when the directions are parallel or the slice step
  // vanishes, e.g. when the first and last slices share one position.
  const double det = affine[0][0] * (affine[1][1] * affine[2][2] - affine[1][2] * affine[2][1]) -
                     affine[0][1] * (affine[1][0] * affine[2][2] - affine[1][2] * affine[2][0]) +
                     affine[0][2] * (affine[1][0] * affine[2][1] - affine[1][1] * affine[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;  // no stack: a flat or broken geometry
  geometry = niftiGeometryFromAffine(affine);
  placement = p;
  return true;
}

}  // namespace

// The geometry and placement of the maps: from the imported NIfTI when it matches, or
// from the DICOM slice stack the series was converted from.
void mapGeometry(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices,
                 NiftiGeometry& geometry, NiftiPlacement& placement) {
  // These defaults stay when no DICOM geometry can be built or the NIfTI header cannot be read or
  // does not match.
  geometry = NiftiGeometry();
  geometry.dx = source.spacingX;
  geometry.dy = source.spacingY;
  geometry.dz = source.spacingZ;
  placement = NiftiPlacement::square(n);
  // An empty path means there is no imported NIfTI beside the series; the DICOM record is tried
  // instead.
  const std::string nifti = importedNiftiSource(sourcePath);
  if (nifti.empty()) {
    NiftiGeometry scanner;
    NiftiPlacement acquired;
    if (dicomMapGeometry(source, sourcePath, n, slices, scanner, acquired)) {
      geometry = scanner;
      placement = acquired;
    }
    return;
  }
  const Expected<NiftiHeaderInfo> info = readNiftiHeaderInfo(nifti);
  // The header matches when the larger of nx and ny equals n and the slice counts agree.
  if (!info || std::max(info->nx, info->ny) != n || info->nz != slices) return;
  geometry = info->geometry;
  placement = NiftiPlacement::imported(info->nx, info->ny);
}

AcquiredArea acquiredArea(const Series& source, const std::string& sourcePath) {
  NiftiGeometry geometry;
  NiftiPlacement p;
  mapGeometry(source, sourcePath, source.matrixSize, source.sliceCount, geometry, p);
  // A placement covering the whole square means there is no separate acquired area, so the result
  // is empty.
  if (p.nx == source.matrixSize && p.ny == source.matrixSize) return {};
  return {p.rowOffset, p.columnOffset, p.ny, p.nx};
}

MapOutputReport writeNiftiMaps(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                               const MapRunResult& r) {
  MapOutputReport report;
  const int c = r.componentCount;
  const NiftiMapNames names = niftiMapNames(sourcePath, table, c);
  const int32_t n = r.matrixSize;
  const int32_t slices = r.sliceCount;
  // A results row holds D - 1 offsets, then D - 1 values, then the 3C parameters, so the
  // parameters start at 2 * rowPoints.
  const int rowPoints = r.dynamicCount - 1;
  const int points = r.pointCount > 0 ? r.pointCount : rowPoints;
  const MapVolumeFrame frame = mapVolumeFrame(source, sourcePath, n, slices);

  // Pixels beyond the fitted flags count as not fitted.
  auto fitted = [&](int64_t w) { return w < int64_t(r.fitted.size()) && r.fitted[std::size_t(w)] != 0; };
  auto params = [&](int64_t w) { return r.resultsTable.row(w) + 2 * rowPoints; };
  // One map: `volumes` volumes of S slices; value(volume, pixel w) for fitted pixels.
  auto write = [&](const std::string& path, int volumes, MapOutput output, const std::string& component,
                   const auto& value) {
    const MapOutputInfo& info = mapOutputInfo(output);
    // Per-component outputs put the component's name before the description.
    const std::string what = info.perComponent ? component + " " + info.niftiDescription : info.niftiDescription;
    const Status st = writeMapVolume(path, what, frame, volumes, [&](int32_t volume, int64_t w) {
      return fitted(w) ? float(value(volume, w)) : kNotFitted;
    });
    if (st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  };

  // For component k, b = 0, 1, 2 gives amplitude, frequency and width at parameter 3k + b; for
  // example, component 1's width is params[5].
  for (int k = 0; k < c; ++k) {
    const std::string* paths[3] = {&names.amplitude[k], &names.frequency[k], &names.width[k]};
    for (int b = 0; b < 3; ++b)
      write(*paths[b], 1, kParameterMapOutputs[b], table.componentName[k],
            [&](int, int64_t w) { return params(w)[3 * k + b]; });
  }
  write(names.sumOfSquares, 1, MapOutput::SumOfSquares, {}, [&](int, int64_t w) {
    const double* row = r.resultsTable.row(w);
    // The sum of squares is recomputed at full precision from the row's first `points` offsets and
    // values, not taken from the 16-bit map.
    return lorentzSumOfSquares(SpectrumView{row, row + rowPoints, points}, params(w), c);
  });
  // Volume v holds the asymmetry at component v's own fitted frequency, p[3v + 1].
  write(names.asymmetry, c, MapOutput::Asymmetry, {}, [&](int volume, int64_t w) {
    const double* p = params(w);
    return lorentzAsymmetry(p, c, p[3 * volume + 1]);
  });
  // The b0Shift and stopReason vectors are indexed by w directly, with no bounds check; a
  // not-fitted pixel still writes NaN.
  write(names.b0Shift, 1, MapOutput::B0Shift, {}, [&](int, int64_t w) { return r.b0Shift[std::size_t(w)]; });
  write(names.stopReason, 1, MapOutput::StopReason, {},
        [&](int, int64_t w) { return double(r.stopReason[std::size_t(w)]); });
  return report;
}

MapVolumeFrame mapVolumeFrame(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices) {
  MapVolumeFrame frame;
  frame.matrixSize = n;
  frame.sliceCount = slices;
  mapGeometry(source, sourcePath, n, slices, frame.geometry, frame.placement);
  return frame;
}

Expected<std::string> writeNiftiMap(const Series& source, const std::string& sourcePath, MapOutput output, int32_t n,
                                    int32_t slices, const std::vector<double>& values) {
  const MapVolumeFrame frame = mapVolumeFrame(source, sourcePath, n, slices);
  // The map is not per component, so the component name is empty.
  const std::string path = mapOutputPath(sourcePath, output, {}, kMapNiftiExtension);
  const Status st = writeMapVolume(path, mapOutputInfo(output).niftiDescription, frame, 1,
                                   [&](int32_t, int64_t w) { return float(values[std::size_t(w)]); });
  if (!st) return Expected<std::string>::failure(st.message);
  return path;
}

Expected<std::vector<double>> readB0Map(const std::string& path, const Series& series, const std::string& seriesPath) {
  using Result = Expected<std::vector<double>>;
  const int32_t n = series.matrixSize;
  const int32_t slices = series.sliceCount;
  // A series file must match the matrix and slices; its image s*D is the first dynamic of slice s.
  // Stored values turn into ppm the way frequency maps store them.
  if (path.ends_with(kMapSeriesExtension)) {
    Expected<Series> read = readSeriesFile(path);
    // A failure without a message gets a generic one naming the file.
    if (!read) return Result::failure(read.message().empty() ? "Cannot read the B0 map " + path : read.message());
    const Series& map = read.value();
    if (map.matrixSize != n || map.sliceCount != slices || map.dynamicCount < 1)
      return Result::failure("The B0 map " + path + " does not match the matrix and slices of the series");
    const int64_t area = int64_t(n) * n;
    std::vector<double> out(std::size_t(area * slices));
    for (int64_t s = 0; s < slices; ++s) {
      const int16_t* image = map.image(s * map.dynamicCount);
      for (int64_t i = 0; i < area; ++i) out[std::size_t(s * area + i)] = mapValue(MapOutput::Frequency, image[i]);
    }
    return out;
  }
  NiftiGeometry geometry;
  NiftiPlacement acquired;
  // Only the placement is used; it puts the NIfTI voxels onto the series' pixels exactly as the
  // written maps were placed.
  mapGeometry(series, seriesPath, n, slices, geometry, acquired);
  return readNiftiOnSeriesPixels(path, n, slices, acquired, "The B0 map");
}

Expected<std::vector<uint8_t>> readFitMask(const std::string& path, const Series& series,
                                           const std::string& seriesPath) {
  using Result = Expected<std::vector<uint8_t>>;
  const int32_t n = series.matrixSize;
  const int32_t slices = series.sliceCount;
  NiftiGeometry geometry;
  NiftiPlacement acquired;
  mapGeometry(series, seriesPath, n, slices, geometry, acquired);
  // Mask voxels go through the same placement as a NIfTI B0 map, so a mask drawn on the written
  // maps fits the same pixels.
  const Expected<std::vector<double>> values = readNiftiOnSeriesPixels(path, n, slices, acquired, "The mask");
  if (!values) return Result::failure(values.message());
  std::vector<uint8_t> fit(values->size());
  // NaN compares unequal to 0 but marks no pixel: it is left out like 0.
  for (std::size_t i = 0; i < fit.size(); ++i) fit[i] = !std::isnan((*values)[i]) && (*values)[i] != 0.0 ? 1 : 0;
  return fit;
}

}  // namespace vorn
