#include "cest/cest_nifti_maps.h"

#include <cmath>
#include <limits>

#include "cest/lorentz_model.h"
#include "io/nifti/float_nifti.h"
#include "series/series_file.h"

namespace vorn {

namespace {

constexpr float kNotFitted = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// The geometry and placement of the maps: from the imported NIfTI when it matches.
void mapGeometry(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices,
                 NiftiGeometry& geometry, NiftiPlacement& placement) {
  geometry = NiftiGeometry();
  geometry.dx = source.spacingX;
  geometry.dy = source.spacingY;
  geometry.dz = source.spacingZ;
  placement = NiftiPlacement::square(n);
  const std::string nifti = importedNiftiSource(sourcePath);
  if (nifti.empty()) return;
  const Expected<NiftiHeaderInfo> info = readNiftiHeaderInfo(nifti);
  if (!info || std::max(info->nx, info->ny) != n || info->nz != slices) return;
  geometry = info->geometry;
  placement = NiftiPlacement::imported(info->nx, info->ny);
}

MapOutputReport writeNiftiMaps(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                               const MapRunResult& r) {
  MapOutputReport report;
  const int c = r.componentCount;
  const NiftiMapNames names = niftiMapNames(sourcePath, table, c);
  const int32_t n = r.matrixSize;
  const int32_t slices = r.sliceCount;
  const int64_t area = int64_t(n) * n;
  const int rowPoints = r.dynamicCount - 1;
  const int points = r.pointCount > 0 ? r.pointCount : rowPoints;
  NiftiGeometry geometry;
  NiftiPlacement placement;
  mapGeometry(source, sourcePath, n, slices, geometry, placement);

  auto fitted = [&](int64_t w) { return w < int64_t(r.fitted.size()) && r.fitted[std::size_t(w)] != 0; };
  auto params = [&](int64_t w) { return r.resultsTable.row(w) + 2 * rowPoints; };
  // One map: `volumes` volumes of S slices; value(volume, pixel w) for fitted pixels.
  auto write = [&](const std::string& path, int volumes, MapOutput output, const std::string& component,
                   const auto& value) {
    const MapOutputInfo& info = mapOutputInfo(output);
    const std::string what = info.perComponent ? component + " " + info.niftiDescription : info.niftiDescription;
    FloatVolume v;
    v.nx = placement.nx;
    v.ny = placement.ny;
    v.nz = slices;
    v.nt = volumes;
    v.geometry = geometry;
    v.description = "vorn CEST map: " + what;
    v.intentName = what.substr(0, 15);
    v.voxels = toNiftiOrder(volumes * slices, n, placement, [&](int32_t image, int32_t row, int32_t column) {
      const int32_t volume = image / slices;
      const int64_t w = int64_t(image % slices) * area + int64_t(row) * n + column;
      return fitted(w) ? float(value(volume, w)) : kNotFitted;
    });
    const Status st = writeFloatNifti(path, v);
    if (st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  };

  for (int k = 0; k < c; ++k) {
    const std::string* paths[3] = {&names.amplitude[k], &names.frequency[k], &names.width[k]};
    for (int b = 0; b < 3; ++b)
      write(*paths[b], 1, kParameterMapOutputs[b], table.componentName[k],
            [&](int, int64_t w) { return params(w)[3 * k + b]; });
  }
  write(names.sumOfSquares, 1, MapOutput::SumOfSquares, {}, [&](int, int64_t w) {
    const double* row = r.resultsTable.row(w);
    return lorentzSumOfSquares(SpectrumView{row, row + rowPoints, points}, params(w), c);
  });
  write(names.asymmetry, c, MapOutput::Asymmetry, {}, [&](int volume, int64_t w) {
    const double* p = params(w);
    return lorentzAsymmetry(p, c, p[3 * volume + 1]);
  });
  write(names.b0Shift, 1, MapOutput::B0Shift, {}, [&](int, int64_t w) { return r.b0Shift[std::size_t(w)]; });
  write(names.stopReason, 1, MapOutput::StopReason, {},
        [&](int, int64_t w) { return double(r.stopReason[std::size_t(w)]); });
  return report;
}

Expected<std::string> writeNiftiMap(const Series& source, const std::string& sourcePath, MapOutput output, int32_t n,
                                    int32_t slices, const std::vector<double>& values) {
  NiftiGeometry geometry;
  NiftiPlacement placement;
  mapGeometry(source, sourcePath, n, slices, geometry, placement);
  const MapOutputInfo& info = mapOutputInfo(output);
  const std::string path = mapOutputPath(sourcePath, output, {}, kMapNiftiExtension);
  const int64_t area = int64_t(n) * n;
  FloatVolume v;
  v.nx = placement.nx;
  v.ny = placement.ny;
  v.nz = slices;
  v.geometry = geometry;
  v.description = std::string("vorn CEST map: ") + info.niftiDescription;
  v.intentName = std::string(info.niftiDescription).substr(0, 15);
  v.voxels = toNiftiOrder(slices, n, placement, [&](int32_t slice, int32_t row, int32_t column) {
    return float(values[std::size_t(slice * area + int64_t(row) * n + column)]);
  });
  if (Status st = writeFloatNifti(path, v); !st) return Expected<std::string>::failure(st.message);
  return path;
}

Expected<std::vector<double>> readB0Map(const std::string& path, const Series& series) {
  using Result = Expected<std::vector<double>>;
  const int32_t n = series.matrixSize;
  const int32_t slices = series.sliceCount;
  const std::string mismatch = "The B0 map " + path + " does not match the matrix and slices of the series";
  if (path.ends_with(kMapSeriesExtension)) {
    Expected<Series> read = readSeriesFile(path);
    if (!read) return Result::failure(read.message().empty() ? "Cannot read the B0 map " + path : read.message());
    const Series& map = read.value();
    if (map.matrixSize != n || map.sliceCount != slices || map.dynamicCount < 1) return Result::failure(mismatch);
    const int64_t area = int64_t(n) * n;
    std::vector<double> out(std::size_t(area * slices));
    for (int64_t s = 0; s < slices; ++s) {
      const int16_t* image = map.image(s * map.dynamicCount);
      for (int64_t i = 0; i < area; ++i) out[std::size_t(s * area + i)] = mapValue(MapOutput::Frequency, image[i]);
    }
    return out;
  }
  return readNiftiOnSeriesPixels(path, n, slices);
}

}  // namespace vorn
