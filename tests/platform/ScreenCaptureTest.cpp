// Whether the program may record the screen, as each backend answers it.
#include <gtest/gtest.h>

#include "platform/host/HostBackend.h"
#include "platform/ScreenCapture.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

// Off X11 (the offscreen platform here) nothing can read other windows' pixels; with no
// backend at all the answer is no, never a crash.
TEST(ScreenCapture, TheHostWithoutX11AndNoBackendAtAllSayNo) {
    EXPECT_EQ(platform::Installed<platform::ScreenCapture>::peek(), nullptr);
    EXPECT_FALSE(platform::screenCaptureAllowed());
    {
        host::HostBackend host;
        ASSERT_NE(platform::Installed<platform::ScreenCapture>::peek(), nullptr);
        EXPECT_FALSE(platform::screenCaptureAllowed());
    }
    EXPECT_EQ(platform::Installed<platform::ScreenCapture>::peek(), nullptr);
    EXPECT_FALSE(platform::screenCaptureAllowed());
}

TEST(ScreenCapture, TheSimulatedDesktopAnswersWhatTheTestGrants) {
    {
        sim::SimDesktop desk;
        EXPECT_FALSE(platform::screenCaptureAllowed()) << "not granted at first";
        desk.screenCapture().setAllowed(true);
        EXPECT_TRUE(platform::screenCaptureAllowed());
        desk.screenCapture().setAllowed(false);
        EXPECT_FALSE(platform::screenCaptureAllowed());
        desk.screenCapture().setAllowed(true);
    }
    EXPECT_FALSE(platform::screenCaptureAllowed()) << "gone with the desktop";
}
