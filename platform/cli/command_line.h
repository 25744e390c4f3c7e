// A program's command line: options declared against the variables they fill, then one parse
// that answers bad arguments the same way in every program (the reason, a hint to --help, exit
// code 2). CLI11 stays behind the .cpp: it costs a main about ten seconds to compile.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sk::cli {

// The values an option accepts; a bound left out is open.
struct Range {
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  bool positive = false;  // above zero, however little
  static Range Between(double lo, double hi) { return {lo, hi, false}; }
  static Range Positive() { return {0, std::numeric_limits<double>::infinity(), true}; }
};

class CommandLine {
 public:
  // `program` names the program in messages; `about` heads the help text.
  CommandLine(std::string program, std::string about);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  void Flag(const std::string& name, bool& out, const std::string& help);
  void Option(const std::string& name, std::string& out, const std::string& help,
              std::vector<std::string> allowed = {});
  void Option(const std::string& name, int& out, const std::string& help, Range range = {});
  // Stays empty unless given.
  void Option(const std::string& name, std::optional<int>& out, const std::string& help, Range range = {});
  void Option(const std::string& name, long& out, const std::string& help, Range range = {});
  void Option(const std::string& name, long long& out, const std::string& help, Range range = {});
  // Both, so that std::size_t and std::uint64_t are taken wherever either is which.
  void Option(const std::string& name, unsigned long& out, const std::string& help, Range range = {});
  void Option(const std::string& name, unsigned long long& out, const std::string& help, Range range = {});
  void Option(const std::string& name, double& out, const std::string& help, Range range = {});
  // Repeatable: each use adds one value.
  void Option(const std::string& name, std::vector<int>& out, const std::string& help);

  // Adds a check of the option's raw text, run before it is converted: `check` returns what is
  // wrong with the text, or an empty text when it is good; `what` says in the help what is taken.
  void Validate(const std::string& name, std::string (*check)(const std::string&), const std::string& what);

  // Empty when the program should go on; otherwise its exit code: 0 once the help is printed,
  // 2 after a bad argument (the reason and the hint printed to stderr).
  std::optional<int> Parse(int argc, char** argv);
  // Whether the option was on the command line (after Parse), even with its default's value.
  bool Given(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk::cli
