#pragma once
// The import conversion the NIfTI harnesses run on their files: "Import nifti" on the
// chosen paths, every written series file opened as a document would open it.

#include <string>
#include <vector>

#include "app/nifti_commands.h"
#include "app/scripted_prompts.h"
#include "fuzz_support.h"
#include "series/series_file.h"

namespace vorn::fuzz {

// Imports `path` (twice, merged into one series, when `merge`), with or without the
// automatic scaling. A series file the import wrote must open.
inline void importNifti(const std::string& path, bool disableScaling, bool merge) {
  ScriptedPrompts prompts;
  std::vector<std::string> paths{path};
  if (merge) {
    paths.push_back(path);
    prompts.answerConfirm(true);
  }
  const auto open = [](const std::string& written) {
    if (!readSeriesFile(written)) fail("a series file written by the import does not open");
    return true;
  };
  const NiftiImportOutcome outcome = importNiftiFiles(paths, disableScaling, prompts, open);
  std::string messages;
  for (const std::string& m : prompts.messages) messages += " \"" + m + "\"";
  note("  import %s, %zu written:%s", outcome.completed ? "completed" : "stopped", outcome.written.size(),
       messages.c_str());
}

}  // namespace vorn::fuzz
