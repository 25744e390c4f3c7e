/*
 * Puts a CLI11 app behind the class, so callers deal only with their own variables. Each
 * declaration hands CLI11 a reference to the caller's variable, which has to outlive Parse.
 * Declarations come first; Parse then fills the variables or turns a parse error into an exit
 * code, and Given has an answer only after that.
 */
#include "platform/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

namespace sk::cli {

struct CommandLine::Impl {
  std::string program;
  CLI::App app;
  // program is declared before app because members are built in that order and app's constructor
  // reads it.
  Impl(std::string p, std::string about) : program(std::move(p)), app(std::move(about), program) {}
};

namespace {

// positive wins over the bounds, and a range open at both ends adds no check. A range with one
// open end takes the other from T: a minimum of 0 on an int gives 0 to 2147483647. A finite bound
// has to fit T, as converting a double outside it is undefined.
template <class T>
void Check(CLI::Option* option, const Range& range) {
  if (range.positive) {
    option->check(CLI::PositiveNumber);
  } else if (std::isfinite(range.min) || std::isfinite(range.max)) {
    // In the option's own type, so a message says "0 to 63", not "0.000000 to 63.000000".
    const T lo = std::isfinite(range.min) ? static_cast<T>(range.min) : std::numeric_limits<T>::lowest();
    const T hi = std::isfinite(range.max) ? static_cast<T>(range.max) : std::numeric_limits<T>::max();
    option->check(CLI::Range(lo, hi));
  }
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string about)
    : impl_(std::make_unique<Impl>(std::move(program), std::move(about))) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the whole type to delete it.
CommandLine::~CommandLine() = default;

void CommandLine::Flag(const std::string& name, bool& out, const std::string& help) {
  impl_->app.add_flag(name, out, help);
}

void CommandLine::Option(const std::string& name, std::string& out, const std::string& help,
                         std::vector<std::string> allowed) {
  // capture_default_str copies the variable's present value into the help, so the default must be
  // assigned before this call.
  CLI::Option* o = impl_->app.add_option(name, out, help)->capture_default_str();
  if (!allowed.empty()) o->check(CLI::IsMember(std::move(allowed)));
}

void CommandLine::Option(const std::string& name, int& out, const std::string& help, Range range) {
  Check<int>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, std::optional<int>& out, const std::string& help,
                         Range range) {
  Check<int>(impl_->app.add_option(name, out, help), range);
}

void CommandLine::Option(const std::string& name, long& out, const std::string& help, Range range) {
  Check<long>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, long long& out, const std::string& help, Range range) {
  Check<long long>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, unsigned long& out, const std::string& help, Range range) {
  Check<unsigned long>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, unsigned long long& out, const std::string& help,
                         Range range) {
  Check<unsigned long long>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, double& out, const std::string& help, Range range) {
  Check<double>(impl_->app.add_option(name, out, help)->capture_default_str(), range);
}

void CommandLine::Option(const std::string& name, std::vector<int>& out, const std::string& help) {
  impl_->app.add_option(name, out, help);
}

// The option has to be declared already: get_option throws for a name it does not know.
void CommandLine::Validate(const std::string& name, std::string (*check)(const std::string&),
                           const std::string& what) {
  impl_->app.get_option(name)->check(CLI::Validator([check](std::string& text) { return check(text); }, what));
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
  try {
    impl_->app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a help request by throwing too, with exit code 0; exit() prints the help and
    // returns that 0.
    if (e.get_exit_code() == 0) return impl_->app.exit(e);  // --help
    std::fprintf(stderr, "%s: %s\n", impl_->program.c_str(), e.what());
    std::fprintf(stderr, "run %s --help for the options\n", impl_->program.c_str());
    return 2;
  }
  return std::nullopt;
}

bool CommandLine::Given(const std::string& name) const { return impl_->app.count(name) > 0; }

}  // namespace sk::cli
