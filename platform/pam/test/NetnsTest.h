// GoogleTest glue for tests on real devices: the body runs in a child inside a network namespace
// of its own with the pair PamNetns::devA - devB, where the usual EXPECT and ASSERT macros work
// (the child reports through its exit status). Without the privilege to make the namespace the
// test is skipped, saying why, unless CI is set: then it fails.
#pragma once

#include <pam/test/Netns.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace PamNetns {

inline void inNetns(std::function<void()> const& body) {
  Result const r = runInNetns([&] {
    try {
      body();
    } catch (std::exception const& e) {
      ADD_FAILURE() << "exception: " << e.what();
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (r.outcome == Outcome::unavailable) {
    if (unavailableFails()) {
      FAIL() << "CI is set, so a missing privilege is a failure: " << r.message;
    } else {
      GTEST_SKIP() << r.message;
    }
  }
  EXPECT_EQ(r.outcome, Outcome::passed) << r.message;
}

}  // namespace PamNetns
