#include <gtest/gtest.h>

#include "engine/delivery/AXClick.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/WindowDrag.h"
#include "platform/Accessibility.h"
#include "platform/host/HostBackend.h"

using namespace lark;

// On Linux there is neither an accessibility door into other programs nor key focus without
// activation: every path answers "no" and the press goes on as mouse events.
TEST(HostFallback, AccessibilityAndKeyFocusAnswerNo) {
    host::HostBackend host;
    EXPECT_FALSE(platform::accessibility().isTrusted());
    EXPECT_FALSE(Focus::available());
    EXPECT_FALSE(AXClick::pressMenuItem({10, 10}, 4242));
    EXPECT_FALSE(AXClick::click({10, 10}, 4242));
    EXPECT_FALSE(WindowDrag::begin({10, 10}, Target{4242, 1, {0, 0, 100, 100}, "", "", 0}));
}
