// The simulator's command line: every bad value is refused at once with a message that names
// the flag and what is wrong, exit status 2 and a hint to --help; nothing runs on a quiet guess.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "session/sim_flags.h"
#include "platform/core/clock.h"

namespace {

struct SimRun {
  // Stays -1 when the program could not be started, a value that matches neither of the statuses
  // the tests expect, 0 and 2.
  int status = -1;
  std::string output;
};

// Runs the real program, with a time limit so that a flag that hangs it fails the test.
SimRun Sim(const std::string& args) {
  // The arguments go through a shell, so a case can pass an empty value as '' or one with a space
  // as 'a b'. Error output is merged into the same pipe, because the messages are searched for
  // there. When the time limit strikes, timeout exits with 124, which fails the status checks.
  std::string cmd = "timeout 60 " SK_SIM_EXE " --content " SK_CONTENT_DIR " --nav-cache '' " + args + " 2>&1";
  SimRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  // A line longer than 511 characters arrives in several pieces, which are simply joined again.
  // Reading to the end before pclose keeps the program from blocking on a full pipe.
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int st = pclose(p);
  // The exit status has a meaning only after a normal exit; an end by signal is reported as -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(SimFlags, BadValuesAreRefusedWithTheFlagNamedAndAHint) {
  // 18446744073709551616 is 2 to the power 64, one more than the largest seed, so a parser that
  // wraps round or clamps would be caught. Where only the flag's name is expected, the rest of the
  // wording is left open.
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
      {"--utc 2027-02-29", "--utc: \"2027-02-29\" is not a UTC date and time"},
      {"--utc 'next tuesday'", "--utc"},
      {"--utc 2027-01-03T09:30+01:00", "--utc"},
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
  // Unlike the loop above, this one does not ask for the --help hint.
  for (auto& b : late) {
    SimRun r = Sim(b.args);
    EXPECT_EQ(r.status, 2) << b.args << "\n" << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << "\n" << r.output;
  }
}

TEST(SimFlags, TheLargestSeedStillRuns) {
  // The seed must come back digit for digit: passing through a double would round it up to
  // 18446744073709551616. A match time of 0 is accepted here.
  SimRun r = Sim("--seed 18446744073709551615 --match-time 0");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("seed 18446744073709551615"), std::string::npos) << r.output;
}

TEST(SimFlags, TheChecksThemselves) {
  struct { const char* text; bool good; } seeds[] = {{"0", true}, {"42", true}, {"18446744073709551615", true},
      {"-1", false}, {"+1", false}, {" 1", false}, {"1.0", false}, {"0x10", false}, {"", false}};
  // The check functions return the error message, so an empty string means that the value is good.
  for (auto& s : seeds) EXPECT_EQ(sk::SeedFlagError(s.text).empty(), s.good) << s.text;
  // Both limits belong to the range: 0.1 and 3600 pass, while 0.05 and 3600.5 do not.
  struct { const char* text; bool good; } every[] = {{"5", true}, {"0.1", true}, {"3600", true}, {"2.5e1", true},
      {"0.05", false}, {"3600.5", false}, {"nan", false}, {"-inf", false}, {"5s", false}, {"", false}};
  for (auto& e : every) EXPECT_EQ(sk::SnapshotEveryFlagError(e.text).empty(), e.good) << e.text;
  // Here -1 marks a text that must be refused. It cannot clash with a real result, as the day
  // before 1970 is itself refused. The time 09:30:15 adds 9 * 3600 + 30 * 60 + 15 = 34215 seconds
  // to midnight. 2028 is a leap year, but 2100 is not, being a century year that 400 does not
  // divide.
  struct { const char* text; double utc; } moments[] = {
      {"1970-01-01", 0}, {"2027-01-03", 1798934400}, {"2027-01-03T09:30", 1798934400 + 9 * 3600 + 30 * 60},
      {"2027-01-03T09:30:15Z", 1798934400 + 9 * 3600 + 30 * 60 + 15}, {"2027-01-03 09:30:15", 1798934400 + 34215},
      {"2028-02-29", 1835395200}, {"2100-03-01", 4107542400},
      {"2027-02-29", -1}, {"2100-02-29", -1}, {"1969-12-31", -1}, {"2027-1-3", -1}, {"2027-01-03T24:00", -1},
      {"2027-01-03T09", -1}, {"2027-01-03T09:30:15.5", -1}, {"2027-01-03T09:30+01:00", -1}, {"", -1}};
  for (auto& m : moments) {
    std::optional<double> got = sk::ParseUtcMoment(m.text);
    EXPECT_EQ(got.value_or(-1), m.utc) << m.text;
    // The flag's check and the parser must agree on every text, or a value could pass the one and
    // fail in the other.
    EXPECT_EQ(sk::UtcFlagError(m.text).empty(), m.utc >= 0) << m.text;
  }
}

// An account kept in a data folder lives on the calendar the run is given, not on a day built
// into the game: played on two days, it gets the daily reward on both, and once a day only.
TEST(SimHome, TheDailyRewardComesOnEachDayTheAccountIsPlayed) {
  std::string dir = ::testing::TempDir() + "sk-daily-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  // Each call is a new process, so the account can carry over only through the data folder. The
  // lambda returns a value, which rules out ASSERT macros inside it; the callers check the result
  // instead.
  auto account = [&](const char* utc) {
    SimRun r = Sim("--home --name Ada --device-id daily-test --data-dir " + dir + " --utc " + utc + " --json");
    EXPECT_EQ(r.status, 0) << r.output;
    // Other output may come before the JSON, so parsing starts at the last opening brace. This
    // holds only while the printed object has no object nested in it.
    std::string last = r.output.substr(r.output.rfind('{'));
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object checks
    // then report.
    return nlohmann::json::parse(last, nullptr, false);
  };
  // 1 June is day 31 + 28 + 31 + 30 + 31 + 1 = 152 of 2031. The last two moments are two minutes
  // apart but on either side of midnight UTC. diamondsMore works as a yes or no: the size of the
  // reward is not checked.
  struct { const char* utc; int day, diamondsMore; } days[] = {
      {"2031-06-01T08:00:00Z", 152, 0}, {"2031-06-01T23:59:00Z", 152, 0}, {"2031-06-02T00:01:00Z", 153, 1}};
  // This run sets the starting balance. The loop then plays the same moment again, which is why
  // its first entry expects no more diamonds.
  nlohmann::json first = account(days[0].utc);
  ASSERT_TRUE(first.is_object()) << first;
  EXPECT_EQ(first["day_last"], days[0].day);
  int diamonds = first["diamond"];
  for (auto& d : days) {
    nlohmann::json now = account(d.utc);
    ASSERT_TRUE(now.is_object()) << d.utc;
    EXPECT_EQ(now["day_last"], d.day) << d.utc;
    if (d.diamondsMore) {
      EXPECT_GT(now["diamond"].get<int>(), diamonds) << d.utc << ": the new day's reward";
    } else {
      EXPECT_EQ(now["diamond"].get<int>(), diamonds) << d.utc << ": the same day rewards once";
    }
    // Each run is compared with the one before it, not with the first.
    diamonds = now["diamond"];
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
