// The store's own behaviour where the service cannot show it: a password never reaches a message.
#include <gtest/gtest.h>

#include "backend/store.h"

namespace sk::test {
namespace {

TEST(Store, APasswordInAConnectionStringIsNeverShown) {
  struct Case {
    const char* conninfo;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://bob:hunter2@db.local:5432/game", "postgresql://bob:***@db.local:5432/game"},
      {"postgres://bob:h%40x@/game?host=/run/pg", "postgres://bob:***@/game?host=/run/pg"},
      {"postgresql://bob@db/game?password=hunter2&sslmode=require", "postgresql://bob@db/game?password=***&sslmode=require"},
      {"host=/run/pg password=hunter2 dbname=game", "host=/run/pg password=*** dbname=game"},
      {"host=db password = 'hun ter2' user=bob", "host=db password=*** user=bob"},
      {"host=/tmp/pg port=5432 user=skirmish dbname=postgres", "host=/tmp/pg port=5432 user=skirmish dbname=postgres"},
  };
  for (const Case& c : cases) EXPECT_EQ(backend::store::RedactConninfo(c.conninfo), c.shown) << c.conninfo;
}

}  // namespace
}  // namespace sk::test
