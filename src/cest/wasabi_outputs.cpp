/*
 * Writes the maps of a WASABI run beside the source series. Each of the five maps in the table
 * goes out as a NIfTI file, and then the B0 and rB1 maps are written again as 16-bit series built
 * by wasabiMapSeries. A file that fails adds its message to the report and the loop goes on, while
 * every path that was written is added in order.
 */
#include "cest/wasabi_outputs.h"

#include "cest/cest_nifti_maps.h"
#include "cest/map_outputs.h"
#include "series/series_file.h"

namespace vorn {

MapOutputReport writeWasabiOutputs(const Series& source, const std::string& sourcePath, const WasabiMaps& maps) {
  MapOutputReport report;
  const struct {
    MapOutput output;
    const std::vector<double>& values;
  } niftiMaps[] = {{MapOutput::WasabiB0, maps.b0},
                   {MapOutput::WasabiRB1, maps.rB1},
                   {MapOutput::WasabiC, maps.c},
                   {MapOutput::WasabiD, maps.d},
                   {MapOutput::WasabiSumOfSquares, maps.sumOfSquares}};
  for (const auto& m : niftiMaps) {
    const Expected<std::string> written =
        writeNiftiMap(source, sourcePath, m.output, maps.matrixSize, maps.sliceCount, m.values);
    if (written)
      report.written.push_back(written.value());
    else
      report.messages.push_back(written.message());
  }
  // The first two entries of the table are B0 and rB1, the only maps that also get a series file.
  for (const auto& m : {niftiMaps[0], niftiMaps[1]}) {
    const std::string path = mapOutputPath(sourcePath, m.output, {}, kMapSeriesExtension);
    Series series = wasabiMapSeries(source, maps, m.output, m.values);
    if (const Status st = writeSeriesFile(path, series); st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  }
  return report;
}

}  // namespace vorn
