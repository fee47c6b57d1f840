// The alert sound goes through the handler a front end or a test puts in place.
#include "platform/beep.h"

#include <gtest/gtest.h>

namespace {

TEST(AlertSound, HandlerIsCalledAndRestored) {
  int outer = 0, inner = 0;
  pmx::platform::ScopedAlertHandler outerScope([&] { ++outer; });
  {
    pmx::platform::ScopedAlertHandler innerScope([&] { ++inner; });
    pmx::platform::MessageBeep();
    pmx::platform::MessageBeep();
  }
  pmx::platform::MessageBeep();
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(outer, 1);
}

TEST(AlertSound, ThrowingHandlerDoesNotReachTheCaller) {
  pmx::platform::ScopedAlertHandler scope([] { throw std::runtime_error("no sound device"); });
  EXPECT_NO_THROW(pmx::platform::MessageBeep());
}

}  // namespace
