// The home scene headless: sign-in, account creation with a given name when the backend asks
// for one, the player data and the daily reward, until the home screen is ready; then the
// player record.
#pragma once

#include <chrono>
#include <string>

namespace sk {

class GameManagerAll;
class SimSession;
struct SimOptions;

struct HomeRunLimits {
  double maxGameSeconds = 300;  // of the home scene's virtual time
  std::chrono::milliseconds maxRealTime{60000};
};

// Runs a started home session (SimOptions::home) until the home screen is ready and every
// backend request it sent has been answered. `name` is typed into the account-creation panel
// when it opens. False with a message when the run cannot get there: no connection, no name
// given, the name refused (with the panel's text), or a time limit.
bool RunHomeToReady(SimSession& session, const std::string& name, std::string& error, HomeRunLimits limits = {});

// The player record as one JSON object, with the record's own field names.
std::string PlayerRecordJson(const GameManagerAll& gm);

// skirmish-sim --home: returns the exit code (0 ready, 1 not ready, 2 bad options).
int RunHomeCommand(const SimOptions& o, const std::string& name, bool json);

}  // namespace sk
