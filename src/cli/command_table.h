#pragma once
// The subcommand table of vorn-cli. main builds it by calling each command's add
// function (addInfoCommand, addRenderCommand, ...) in turn; each declares its arguments
// and options on its own CLI::App (cli/options.h) and sets what runs after a good parse.
// The --help text is made from the declaration: the usage line, the command's own prose,
// then the options group by group.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn::cli {

struct Subcommand {
  std::string name;
  std::string summary;      // one line for the command list
  std::string description;  // what the command does and writes, after the usage line
  std::string notes;        // more prose after the options (may be empty)
  // Usage lines after "vorn-cli NAME " when the declaration cannot say it (several
  // forms); empty: made from the arguments and options.
  std::vector<std::string> forms;
  // Options shown without brackets in the usage line, and groups of options of which
  // one is given ("(--pixel ... | --ellipse ...)"; `required` false: "[a | b]").
  std::vector<const CLI::Option*> needed;
  struct OneOf {
    std::vector<const CLI::Option*> options;
    bool required = true;
  };
  std::vector<OneOf> alternatives;
  std::unique_ptr<CLI::App> app;
  std::function<int()> run;  // after the command line was read into the declared targets
};

class CommandTable {
 public:
  // A new subcommand: the caller declares on `app` and sets `run`.
  Subcommand& add(const std::string& name, const std::string& summary, const std::string& description);
  Subcommand* find(const std::string& name) const;
  // By name, as the command list shows them.
  std::vector<const Subcommand*> sorted() const;

 private:
  std::vector<std::unique_ptr<Subcommand>> commands_;
};

// The --help text.
std::string helpText(const Subcommand& command);

// Reads the words after the subcommand name into the declared targets (UsageError for
// an unknown option, a surplus argument, a missing or wrong value, a missing needed
// option) and runs the command.
int parseAndRun(Subcommand& command, const std::vector<std::string>& args);

}  // namespace vorn::cli
