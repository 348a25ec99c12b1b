// vorn-cli: the command-line twin of the desktop program.

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"

using namespace vorn::cli;

namespace {

// Registration order does not decide the order shown, because the command list is sorted by name.
CommandTable buildTable() {
  CommandTable table;
  addInfoCommand(table);
  addMakeSampleCommand(table);
  addRenderCommand(table);
  addRoiCommand(table);
  addFigureCommand(table);
  addGaussCommand(table);
  addNlmCommand(table);
  addThresholdCommand(table);
  addMathCommand(table);
  addMipCommand(table);
  addB0Command(table);
  addCorrCommand(table);
  addImportNiftiCommand(table);
  addExportNiftiCommand(table);
  addDicomListCommand(table);
  addDicomImportCommand(table);
  addDicomExportCommand(table);
  addCestFitCommand(table);
  addCestMapsCommand(table);
  addCestShowCommand(table);
  addMergeMapsCommand(table);
  addWasabiCommand(table);
  addCestAsymCommand(table);
  return table;
}

void printCommandList(const CommandTable& table, std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn-cli SUBCOMMAND [ARGS...]\n"
               "       vorn-cli SUBCOMMAND --help\n\n"
               "Subcommands:\n");
  for (const Subcommand* c : table.sorted()) std::fprintf(out, "  %-14s %s\n", c->name.c_str(), c->summary.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Holds the words after the program name; the first of them names the subcommand.
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandTable table = buildTable();
  // With no words, the command list goes to stderr and the exit code is 2, as for a usage error.
  if (args.empty()) {
    printCommandList(table, stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printCommandList(table, stdout);
    return 0;
  }
  Subcommand* command = table.find(args[0]);
  if (!command) {
    std::fprintf(stderr, "vorn-cli: unknown subcommand '%s'\n\n", args[0].c_str());
    printCommandList(table, stderr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // A word equal to --help or -h anywhere after the subcommand prints its help and exits 0, even
  // when that word was meant as an option's value.
  if (std::find_if(rest.begin(), rest.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
      rest.end()) {
    std::fputs(helpText(*command).c_str(), stdout);
    return 0;
  }
  // Exit codes: 2 for a usage error (with a hint to --help), 1 for a Failure or running out of
  // memory. Any other exception is not caught here.
  try {
    return parseAndRun(*command, rest);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vorn-cli %s: %s\nTry 'vorn-cli %s --help'.\n", command->name.c_str(), e.what(),
                 command->name.c_str());
    return 2;
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Out of memory.\n");
    return 1;
  }
}
