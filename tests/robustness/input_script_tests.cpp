// Scripts of player input: a bad line is refused with its file, line and what is wrong; a value
// beyond sense (not a number, a drag of a million pixels, dance 1e30) is refused, not carried out.
#include <gtest/gtest.h>

#include "session/input_script.h"

using namespace sk;

TEST(InputScriptLines, BadLinesNameTheirLineAndGoodOnesAreKept) {
  struct { const char* text; const char* says; } bad[] = {
      {"nan jump", "s.txt:1: expected a time in seconds first"},
      {"1 jump\n0.5 jump", "s.txt:2: times must not go backwards"},
      {"-1 jump", "s.txt:1: time must not be negative"},
      {"1e9 jump", "s.txt:1: time beyond 36000 s"},
      {"1 joystick nan 0", "s.txt:1: joystick needs two numbers"},
      {"1 joystick 2 0", "s.txt:1: joystick values must be within -1..1"},
      {"1 look 1e30 0", "s.txt:1: look drags must be within -10000..10000 pixels"},
      {"1 look 0 nan", "s.txt:1: look needs two numbers"},
      {"1 dance 1e30", "s.txt:1: dance needs a whole dance number from 0 to 1000"},
      {"1 dance 2.5", "s.txt:1: dance needs a whole dance number"},
      {"1 dance -1", "s.txt:1: dance needs a whole dance number"},
      {"1 fire sideways", "s.txt:1: fire needs down or up"},
      {"1 wave", "s.txt:1: unknown action \"wave\""},
      {"1 jump now", "s.txt:1: unexpected \"now\""},
      {"jump", "s.txt:1: expected a time in seconds first"},
  };
  for (auto& b : bad) {
    InputScript s;
    std::string err;
    EXPECT_FALSE(s.Parse(b.text, "s.txt", err)) << b.text;
    EXPECT_NE(err.find(b.says), std::string::npos) << b.text << " -> " << err;
    EXPECT_TRUE(s.steps().empty()) << b.text << ": nothing of a refused script is kept";
  }
  InputScript s;
  std::string err;
  ASSERT_TRUE(s.Parse("# a comment\n\n31 joystick 0 1\n32.5 look 120 -10 # turn\n33 dance 2\n34 fire down\n",
                      "s.txt", err))
      << err;
  ASSERT_EQ(s.steps().size(), 4u);
  EXPECT_EQ(s.steps()[1].action, "look");
  EXPECT_FLOAT_EQ(s.steps()[1].a, 120);
  EXPECT_EQ(s.steps()[3].line, 6);
}
