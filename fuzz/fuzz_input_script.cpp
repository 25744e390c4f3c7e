// A script of player input for the simulator: read whole, or refused with "file:line: problem";
// every step it keeps is one the HUD can carry out.
#include <cmath>
#include <cstdint>
#include <string>

#include "session/input_script.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  sk::InputScript s;
  std::string err;
  if (!s.Parse(text, "fuzz.txt", err)) {
    FUZZ_CHECK(err.rfind("fuzz.txt:", 0) == 0);
    FUZZ_CHECK(s.steps().empty());  // nothing of a refused script is kept
    return 0;
  }
  for (const sk::InputStep& step : s.steps()) {
    FUZZ_CHECK(std::isfinite(step.t) && step.t >= 0);
    FUZZ_CHECK(std::isfinite(step.a) && std::isfinite(step.b));
    FUZZ_CHECK(step.t <= sk::InputScript::kMaxScriptSeconds);
    if (step.action == "dance") FUZZ_CHECK(step.a >= 0 && step.a <= sk::InputScript::kMaxDance);
  }
  return 0;
}
