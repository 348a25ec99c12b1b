/*
 * Writes the maps of a WASABI fit beside its source series: five maps as NIfTI files, then B0 and
 * rB1 again as series files. Each write records its path or its failure message in the report. A
 * failed write does not stop later ones, so one report can hold both written paths and messages.
 */
#include "app/wasabi_outputs.h"

#include "cest/cest_nifti_maps.h"
#include "series/series_file.h"

namespace vorn {

MapOutputReport writeWasabiOutputs(const Series& source, const std::string& sourcePath, const WasabiMaps& maps) {
  MapOutputReport report;
  const WasabiOutputNames names = wasabiOutputNames(sourcePath);
  auto note = [&report](const std::string& path, const Status& st) {
    if (st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  };
  const struct {
    const std::string& path;
    const std::vector<double>& values;
    const char* what;
  } niftiMaps[] = {{names.b0, maps.b0, "WASABI B0 ppm"},
                   {names.rB1, maps.rB1, "WASABI rB1"},
                   {names.c, maps.c, "WASABI c"},
                   {names.d, maps.d, "WASABI d"},
                   {names.sumOfSquares, maps.sumOfSquares, "WASABI SumS"}};
  // Maps are written in table order; a failure only adds a message.
  for (const auto& m : niftiMaps)
    note(m.path, writeNiftiMap(source, sourcePath, m.path, maps.matrixSize, maps.sliceCount, m.values, m.what));
  Series b0 = wasabiMapSeries(source, maps, maps.b0, 1000.0, -1000, 1000);
  note(names.b0Series, writeSeriesFile(names.b0Series, b0));
  Series rB1 = wasabiMapSeries(source, maps, maps.rB1, 1000.0, 0, 2000);
  note(names.rB1Series, writeSeriesFile(names.rB1Series, rB1));
  return report;
}

}  // namespace vorn
