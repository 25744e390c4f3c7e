/*
 * Hands each line to the installed sink, quiet mode or not, and writes to stderr only when there
 * is none.
 */
#include "platform/core/log.h"

#include <cstdio>

namespace sk {
namespace {
// A function-local static is built on first use, so logging works even while other globals are
// being constructed.
LogSink& Sink() {
  static LogSink sink;
  return sink;
}
bool g_quiet = false;
}  // namespace

LogSink SetLogSink(LogSink sink) {
  LogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void SetLogQuiet(bool quiet) { g_quiet = quiet; }

void Log(LogLevel level, std::string_view text) {
  if (Sink()) {
    Sink()(level, text);
    return;
  }
  if (g_quiet && level == LogLevel::Info) return;
  const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
  std::fprintf(stderr, "[%s] %.*s\n", tag, static_cast<int>(text.size()), text.data());
}

}  // namespace sk
