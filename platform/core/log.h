// Logging for the whole game. Lines go to stderr unless a sink is installed; tests and the
// simulator install one to read or route what was written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sk {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

// Installs a sink (empty: back to stderr). Returns the previous one.
LogSink SetLogSink(LogSink sink);
void Log(LogLevel level, std::string_view text);
inline void LogInfo(std::string_view t) { Log(LogLevel::Info, t); }
inline void LogWarning(std::string_view t) { Log(LogLevel::Warning, t); }
inline void LogError(std::string_view t) { Log(LogLevel::Error, t); }

// Quiet mode drops Info lines when no sink is installed (the simulator's default).
void SetLogQuiet(bool quiet);

}  // namespace sk
