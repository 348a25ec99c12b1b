/*
 * Builds the subcommand table, the --help text and the parse step for vorn-cli. CommandTable::add
 * makes a Subcommand with its own CLI::App, which each command's add function fills with options.
 * helpText reads that declaration back to build the usage line, then the description, then the
 * options group by group. parseAndRun feeds the words to the App, turns parse errors, leftover
 * words and missing needed options into UsageError, and only then calls the command's run.
 */
#include "cli/command_table.h"

#include <algorithm>

#include "cli/cli.h"

namespace vorn::cli {

namespace {

// Help lines, the wrapped descriptions and the usage line are all kept within this many columns.
constexpr std::size_t kTextWidth = 90;

// `text` broken into lines of at most kTextWidth columns; every line after the first
// (and every line after a newline in `text`) indented by `indent` spaces.
std::string wrapped(const std::string& textIn, std::size_t firstColumn, std::size_t indent) {
  // A range "1 ... 256" stays on one line: its spaces are held as '\x01' until the end.
  std::string text = textIn;
  // Each hit replaces the two spaces around "...", so "1 ... 256" becomes one word during the
  // wrap. The search goes on after the match.
  for (std::size_t at = text.find(" ... "); at != std::string::npos; at = text.find(" ... ", at + 5)) {
    text[at] = '\x01';
    text[at + 4] = '\x01';
  }
  std::string out;
  std::size_t column = firstColumn;
  std::size_t start = 0;
  bool lineStart = true;
  while (start < text.size()) {
    // A newline in the text always starts a new indented line, whatever column has been reached.
    if (text[start] == '\n') {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStart = true;
      ++start;
      continue;
    }
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A word that would pass the width goes to a new line, but not when it is first on its line. A
    // single word longer than the line is therefore written whole and overflows.
    if (!lineStart && column + 1 + word.size() > kTextWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
    // One space after the word is consumed; a newline is left for the check at the top of the
    // loop.
    start = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
  std::replace(out.begin(), out.end(), '\x01', ' ');
  return out;
}

// Gives the option's names joined by ", " and, when it takes values, its value names, as in
// "--lower L". Flags show their names only.
std::string optionWords(const CLI::Option* o) {
  const std::string values = o->get_type_name();
  std::string names = o->get_name(false, true);
  // The search restarts two characters on, past the ", " just inserted.
  for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2))
    names.replace(at, 1, ", ");
  return names + (o->get_items_expected_max() == 0 || values.empty() ? "" : " " + values);
}

std::string usageLine(const Subcommand& c) {
  const CLI::App& app = *c.app;
  std::vector<std::string> items;
  for (const CLI::Option* p : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
    const std::string name = p->get_name();
    // A positional that takes several values is shown as "NAME...".
    items.push_back(p->get_items_expected_max() > 1 ? name + "..." : name);
  }
  const auto inGroup = [&](const CLI::Option* o) -> const Subcommand::OneOf* {
    for (const Subcommand::OneOf& g : c.alternatives)
      if (std::find(g.options.begin(), g.options.end(), o) != g.options.end()) return &g;
    return nullptr;
  };
  for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
    if (const Subcommand::OneOf* g = inGroup(o)) {
      // A group is written once, at the place of its first member; its other members are skipped.
      if (g->options.front() != o) continue;
      std::string words;
      for (const CLI::Option* member : g->options) words += (words.empty() ? "" : " | ") + optionWords(member);
      // A required group is put in parentheses and an optional one in brackets, for example "(--a
      // X | --b Y)".
      items.push_back(g->required ? "(" + words + ")" : "[" + words + "]");
    } else if (std::find(c.needed.begin(), c.needed.end(), o) != c.needed.end()) {
      items.push_back(optionWords(o));
    } else {
      items.push_back("[" + optionWords(o) + "]");
    }
  }
  // Items are kept whole on a line; continuation lines start under the first argument.
  const std::string head = "Usage: vorn-cli " + c.name;
  std::string out = head;
  std::size_t column = head.size();
  for (const std::string& item : items) {
    // Wrapping only happens once an item is already on the line, so a long item still starts the
    // first line. Continuation lines are indented to the width of "Usage: vorn-cli NAME".
    if (column + 1 + item.size() > kTextWidth && column > head.size()) {
      out += "\n" + std::string(head.size(), ' ');
      column = head.size();
    }
    out += " " + item;
    column += 1 + item.size();
  }
  return out + "\n";
}

}  // namespace

Subcommand& CommandTable::add(const std::string& name, const std::string& summary, const std::string& description) {
  auto command = std::make_unique<Subcommand>();
  command->name = name;
  command->summary = summary;
  command->description = description;
  command->app = std::make_unique<CLI::App>(summary, name);
  // --help is answered before the parse; options given twice keep their last value;
  // words the declaration does not know are reported in this program's own words.
  command->app->set_help_flag();
  // Unknown words are kept in remaining() rather than thrown, so parseAndRun can report them in
  // its own words.
  command->app->allow_extras(true);
  command->app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  commands_.push_back(std::move(command));
  // Each Subcommand is held by a unique_ptr, so the returned reference stays valid as more
  // commands are added.
  return *commands_.back();
}

Subcommand* CommandTable::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c->name == name) return c.get();
  return nullptr;
}

std::vector<const Subcommand*> CommandTable::sorted() const {
  std::vector<const Subcommand*> list;
  for (const auto& c : commands_) list.push_back(c.get());
  std::sort(list.begin(), list.end(), [](const Subcommand* a, const Subcommand* b) { return a->name < b->name; });
  return list;
}

std::string helpText(const Subcommand& c) {
  std::string text;
  // Forms given by hand replace the generated usage line; every form after the first is aligned
  // under the first.
  if (c.forms.empty()) {
    text = usageLine(c);
  } else {
    for (std::size_t i = 0; i < c.forms.size(); ++i)
      text += std::string(i == 0 ? "Usage: " : "       ") + "vorn-cli " + c.name + " " + c.forms[i] + "\n";
  }
  text += "\n" + c.description + "\n";

  const CLI::App& app = *c.app;
  const std::vector<const CLI::Option*> options =
      app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
  std::size_t width = 0;
  for (const CLI::Option* o : options) width = std::max(width, optionWords(o).size());
  // Option words longer than 24 columns put their description on the next line. With width 20,
  // "--lower L" (9 columns) gets 20+2-9 = 13 spaces after the two-space indent, so its description
  // starts at column 24 = width+4.
  width = std::min<std::size_t>(width, 24);
  std::vector<std::string> groups;
  for (const CLI::Option* o : options)
    if (std::find(groups.begin(), groups.end(), o->get_group()) == groups.end()) groups.push_back(o->get_group());
  for (const std::string& group : groups) {
    text += "\n" + group + ":\n";
    for (const CLI::Option* o : options) {
      if (o->get_group() != group) continue;
      const std::string words = optionWords(o);
      std::string line = "  " + words;
      if (words.size() > width) {
        line += "\n" + std::string(width + 4, ' ');
      } else {
        line += std::string(width + 2 - words.size(), ' ');
      }
      text += line + wrapped(o->get_description(), width + 4, width + 4) + "\n";
    }
  }
  if (!c.notes.empty()) text += "\n" + c.notes + "\n";
  return text;
}

int parseAndRun(Subcommand& c, const std::vector<std::string>& args) {
  // CLI11's vector overload of parse takes the arguments in reverse order, last word first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    c.app->parse(reversed);
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  const std::vector<std::string> extra = c.app->remaining();
  if (!extra.empty()) {
    const std::string& word = extra.front();
    // A word counts as an option when it is '-' followed by something other than a digit or '.'.
    // So "-5" and "-.5" are reported as unexpected arguments.
    const bool option = word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
    throw UsageError(option ? "unknown option " + word : "unexpected argument: " + word);
  }
  for (const CLI::Option* o : c.needed)
    if (o->count() == 0) throw UsageError("expected " + optionWords(o));
  return c.run();
}

}  // namespace vorn::cli
