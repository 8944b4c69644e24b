/*
 * Starts the program through the shell with no arguments, discards its output, and expects a
 * normal exit with status 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Smoke, BinaryRuns) {
  int rc = std::system(VORLAK_BINARY " >/dev/null 2>&1");
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
}
