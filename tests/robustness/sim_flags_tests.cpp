// The simulator's command line: every bad value is refused at once with a message that names
// the flag and what is wrong, exit status 2 and a hint to --help; nothing runs on a quiet guess.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session/sim_flags.h"

namespace {

struct SimRun {
  // An exit status lies between 0 and 255, so -1 can match no expected value: a program that could
  // not be started fails the test.
  int status = -1;
  std::string output;
};

// Runs the real program, with a time limit so that a flag that hangs it fails the test.
SimRun Sim(const std::string& args) {
  // The shell splits args, so quotes inside them count: --seed '' passes an empty value and 'a b'
  // a single one. Error output is joined to the normal output, so messages on either are found.
  // When the time runs out, timeout exits with 124, which no test expects.
  std::string cmd = "timeout 60 " SK_SIM_EXE " --content " SK_CONTENT_DIR " --nav-cache '' " + args + " 2>&1";
  SimRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  // A line longer than the buffer arrives in pieces that are appended in order, so the size does
  // not limit what is read.
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  // Called after reading to the end of the output; a program still writing into a full pipe would
  // otherwise block while this waits for it.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(SimFlags, BadValuesAreRefusedWithTheFlagNamedAndAHint) {
  // Rows that give only the flag's name leave the wording of the message free.
  // 18446744073709551616 is 2^64, one more than 64 bits can hold.
  struct { const char* args; const char* says; } bad[] = {
      {"--seed -1", "--seed: \"-1\" is not a whole number from 0 to 18446744073709551615"},
      {"--seed 1e23", "--seed: \"1e23\" is not a whole number"},
      {"--seed 18446744073709551616", "--seed: \"18446744073709551616\" is not a whole number"},
      {"--seed ''", "--seed"},
      {"--snapshot-every 1e-300 --snapshot /tmp/sk-flags-pics", "--snapshot-every: \"1e-300\" is not a number of seconds from 0.1 to 3600"},
      {"--snapshot-every nan", "--snapshot-every: \"nan\" is not a number"},
      {"--snapshot-every inf", "--snapshot-every: \"inf\" is not a number"},
      {"--snapshot-every -5", "--snapshot-every"},
      {"--hero 1e3", "--hero"},
      {"--hero -1", "--hero"},
      {"--team 2", "--team"},
      {"--match-time 1e308", "--match-time"},
      {"--match-time nan", "--match-time"},
      {"--target 1e23", "--target"},
      {"--mode duel", "--mode"},
      {"--seed 5 --seed 6", "--seed"},
      {"--no-such-flag", "no-such-flag"},
      {"--home --device-id ''", "--device-id: the device identifier must not be empty"},
      {"--home --device-id 'a b'", "--device-id: the device identifier may hold only visible characters"},
  };
  for (auto& b : bad) {
    SimRun r = Sim(b.args);
    EXPECT_EQ(r.status, 2) << b.args << "\n" << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << "\n" << r.output;
    EXPECT_NE(r.output.find("--help"), std::string::npos) << b.args << "\n" << r.output;
  }
  // Values the program refuses once it knows the arena: still status 2, with the reason.
  struct { const char* args; const char* says; } late[] = {
      {"--hero 40", "--hero 40: the arena has heroes 0 to 9"},
      {"--target -5", "--target -5: the arena has heroes 0 to 9"},
      {"--snapshot /proc/no/such", "cannot make the picture folder /proc/no/such"},
      {"--trace /proc/no/such", "cannot write trace file /proc/no/such"},
  };
  // Unlike the loop above, this one does not ask for the hint to --help, only for the status and
  // the reason.
  for (auto& b : late) {
    SimRun r = Sim(b.args);
    EXPECT_EQ(r.status, 2) << b.args << "\n" << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << "\n" << r.output;
  }
}

TEST(SimFlags, TheLargestSeedStillRuns) {
  SimRun r = Sim("--seed 18446744073709551615 --match-time 0");
  EXPECT_EQ(r.status, 0) << r.output;
  // The digits show that the seed kept all its 64 bits: as a signed number it would print as -1,
  // and as a double it would round up to 18446744073709551616.
  EXPECT_NE(r.output.find("seed 18446744073709551615"), std::string::npos) << r.output;
}

// Calls the checks directly, without starting the program; an empty error text means that the
// value is accepted.
TEST(SimFlags, TheChecksThemselves) {
  // Digits only: the C library's strtoull would take "+1", " 1" and even "-1", which it wraps
  // round to the largest value.
  struct { const char* text; bool good; } seeds[] = {{"0", true}, {"42", true}, {"18446744073709551615", true},
      {"-1", false}, {"+1", false}, {" 1", false}, {"1.0", false}, {"0x10", false}, {"", false}};
  for (auto& s : seeds) EXPECT_EQ(sk::SeedFlagError(s.text).empty(), s.good) << s.text;
  // Both ends of the range, 0.1 and 3600, are accepted, and so is an exponent (2.5e1 is 25); a
  // unit after the number, as in "5s", is not.
  struct { const char* text; bool good; } every[] = {{"5", true}, {"0.1", true}, {"3600", true}, {"2.5e1", true},
      {"0.05", false}, {"3600.5", false}, {"nan", false}, {"-inf", false}, {"5s", false}, {"", false}};
  for (auto& e : every) EXPECT_EQ(sk::SnapshotEveryFlagError(e.text).empty(), e.good) << e.text;
}

}  // namespace
