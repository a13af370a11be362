/*
 * Runs the core tests, ignoring SIGPIPE and holding an http::ClientLibrary throughout.
 */
#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const orvane::http::ClientLibrary clientLibrary;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
