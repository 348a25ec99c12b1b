// vorn-cli: the command-line twin of the desktop program.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"

using namespace vorn::cli;

namespace {

void printCommandList(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn-cli SUBCOMMAND [ARGS...]\n"
               "       vorn-cli SUBCOMMAND --help\n\n"
               "Subcommands:\n");
  std::vector<CliCommand> commands = registeredCommands();
  std::sort(commands.begin(), commands.end(),
            [](const CliCommand& a, const CliCommand& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const CliCommand& c : commands) std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printCommandList(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printCommandList(stdout);
    return 0;
  }
  const auto& commands = registeredCommands();
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const CliCommand& c) { return args[0] == c.name; });
  if (it == commands.end()) {
    std::fprintf(stderr, "vorn-cli: unknown subcommand '%s'\n\n", args[0].c_str());
    printCommandList(stderr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (std::find_if(rest.begin(), rest.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
      rest.end()) {
    std::fputs(it->usage, stdout);
    return 0;
  }
  try {
    return it->run(rest);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vorn-cli %s: %s\nTry 'vorn-cli %s --help'.\n", it->name, e.what(), it->name);
    return 2;
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Out of memory.\n");
    return 1;
  }
}
