// vorn-cli info: the counts, range, header fields and display state of a series file.

#include <cstdio>
#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// Prints one "key: value" line per field, in a fixed order that does not depend on the file.
// Numbers use %d or %g, and text fields are printed through fieldText.
int runInfo(const std::string& path) {
  if (path.empty()) throw UsageError("expected a series file");
  const Series s = loadSeries(path);

  std::printf("matrixSize: %d\n", s.matrixSize);
  std::printf("sliceCount: %d\n", s.sliceCount);
  std::printf("dynamicCount: %d\n", s.dynamicCount);
  std::printf("seriesMinimum: %d\n", s.seriesMinimum);
  std::printf("seriesMaximum: %d\n", s.seriesMaximum);
  // The float fields are widened to double explicitly to match %g.
  std::printf("spacingX: %g\n", double(s.spacingX));
  std::printf("spacingY: %g\n", double(s.spacingY));
  std::printf("spacingZ: %g\n", double(s.spacingZ));
  std::printf("repetitionTime: %g\n", double(s.repetitionTime));
  std::printf("echoTime: %g\n", double(s.echoTime));
  std::printf("patientName: %s\n", fieldText(s.patientName).c_str());
  // Each date is printed as its three stored numbers, in stored order, separated by spaces.
  std::printf("birthDate: %d %d %d\n", s.birthDate[0], s.birthDate[1], s.birthDate[2]);
  std::printf("examDate: %d %d %d\n", s.examDate[0], s.examDate[1], s.examDate[2]);
  std::printf("examHour: %d\n", s.examHour);
  std::printf("examMinute: %d\n", s.examMinute);
  std::printf("examTimeExtra: %d\n", s.examTimeExtra);
  std::printf("fovText: %s\n", fieldText(s.fovText).c_str());
  std::printf("slText: %s\n", fieldText(s.slText).c_str());
  std::printf("extraInt1: %d\n", s.extraInt1);
  std::printf("extraInt2: %d\n", s.extraInt2);
  std::printf("extraFloat: %g\n", double(s.extraFloat));
  std::printf("extraText5: %s\n", fieldText(s.extraText5).c_str());
  std::printf("extraText7: %s\n", fieldText(s.extraText7).c_str());
  // From here on are the display state fields: the window, colour table, first image and mosaic
  // layout.
  std::printf("windowLower: %d\n", s.windowLower);
  std::printf("windowUpper: %d\n", s.windowUpper);
  std::printf("colourTableIndex: %d\n", s.colourTableIndex);
  std::printf("firstImage: %d\n", s.firstImage);
  std::printf("mosaicColumns: %d\n", s.mosaicColumns);
  std::printf("mosaicRows: %d\n", s.mosaicRows);
  return 0;
}

}  // namespace

void addInfoCommand(CommandTable& table) {
  Subcommand& c = table.add("info", "print the header and display state of a series file",
                            "Prints one 'key: value' line for each count, the value range, every header\n"
                            "field (texts up to their first NUL) and the display state of a series file.");
  // The path lives in a shared_ptr so the run lambda reads the value the parser filled in.
  auto path = std::make_shared<std::string>();
  addArgument(*c.app, "FILE.img", *path);
  c.run = [path] { return runInfo(*path); };
}

}  // namespace vorn::cli
