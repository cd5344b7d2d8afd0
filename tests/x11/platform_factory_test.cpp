// The platform factory: the services it makes are the X11 ones on the display named by
// $DISPLAY (what the console uses), the process-wide services are made once, and a test
// can put its own in their place and get the native ones back.
#include "platform/backend/platform_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/memory_platform.h"
#include "support/errors.h"
#include "xvfb_server.h"

namespace qep {
namespace {

constexpr int kScreenW = 800, kScreenH = 600;

// In-memory services: a screen of a fixed size and nothing else.
class SmallScreenPlatform final : public PlatformServices {
 public:
  std::unique_ptr<ScreenCapture> MakeScreenCapture() override {
    return std::make_unique<MemoryScreenCapture>(320, 240);
  }
  std::unique_ptr<InputInjector> MakeInputInjector() override { throw SystemError("no input here"); }
  std::unique_ptr<CursorSource> MakeCursorSource() override { throw SystemError("no cursor here"); }
  std::unique_ptr<KeyboardState> MakeKeyboardState() override { throw SystemError("no keyboard here"); }
};

class PlatformFactory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::XvfbServer>(kScreenW, kScreenH); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr) oldDisplay_ = display;
    ::setenv("DISPLAY", server_->Display().c_str(), 1);
  }
  void TearDown() override {
    ReplacePlatform(nullptr);
    if (oldDisplay_)
      ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }

  static std::unique_ptr<test::XvfbServer> server_;
  std::optional<std::string> oldDisplay_;
};

std::unique_ptr<test::XvfbServer> PlatformFactory::server_;

TEST_F(PlatformFactory, TheNativeServicesWorkOnTheDisplayOfTheEnvironment) {
  auto platform = MakeNativePlatform();
  const ScreenRect screen = platform->MakeScreenCapture()->PrimaryScreen();
  EXPECT_EQ(screen.width, kScreenW);
  EXPECT_EQ(screen.height, kScreenH);
  EXPECT_NE(platform->MakeInputInjector(), nullptr);
  EXPECT_NE(platform->MakeCursorSource(), nullptr);
  EXPECT_FALSE(platform->MakeKeyboardState()->ScrollLockOn());
}

TEST_F(PlatformFactory, TheProcessWideServicesAreMadeOnceAndCanBeReplaced) {
  PlatformServices& first = Platform();
  EXPECT_EQ(&Platform(), &first);
  EXPECT_EQ(first.MakeScreenCapture()->PrimaryScreen().width, kScreenW);

  ReplacePlatform(std::make_unique<SmallScreenPlatform>());
  EXPECT_EQ(Platform().MakeScreenCapture()->PrimaryScreen().width, 320);
  EXPECT_THROW(Platform().MakeKeyboardState(), SystemError);

  // Without replacement the native ones are made again on the next use.
  ReplacePlatform(nullptr);
  EXPECT_EQ(Platform().MakeScreenCapture()->PrimaryScreen().width, kScreenW);
}

TEST_F(PlatformFactory, WithoutADisplayAServiceCannotBeMade) {
  ::setenv("DISPLAY", ":99999", 1);
  EXPECT_THROW(MakeNativePlatform()->MakeScreenCapture(), SystemError);
}

}  // namespace
}  // namespace qep
