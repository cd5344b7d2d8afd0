/*
 * Tests the registry-style settings layer. It stores named values under keys in a file store,
 * rooted in a folder that each test sets. Readers return an empty text, or the caller's default,
 * when a value is absent or cannot be parsed. Writers store texts as code page 1252 bytes and
 * flags as True/False. Writes to keys that cannot be opened, or to the system key, are dropped
 * without an error.
 */
#include "config/registry_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/settings_store.h"
#include "temp_folder.h"

namespace qep {
namespace {

namespace fs = std::filesystem;

class RegistrySettingsTest : public ::testing::Test {
 protected:
  // TearDown passes an empty path, so the layer no longer points at this test's folder.
  void SetUp() override { SetSettingsDirectory(root_); }
  void TearDown() override { SetSettingsDirectory({}); }
  test::TempFolder folder_{"qep-registry"};
  // Declared after folder_, so it is initialised from a folder that already exists.
  const fs::path root_ = folder_.Path();
};

TEST_F(RegistrySettingsTest, EmptyStoreReadsEmptyAndDefaults) {
  EXPECT_EQ(ReadRegText("LetzterSitzungsModus"), "");
  // With nothing stored, LoadLastServer returns its argument, and numbers and flags return the
  // defaults they are given.
  EXPECT_EQ(LoadLastServer("relay.example.net"), "relay.example.net");
  EXPECT_EQ(LoadLastOperator(), "");
  EXPECT_FALSE(ReadRegFlag("QEPSrvManWaehlen", false));
  EXPECT_EQ(ReadRegNumber("LetzterSitzungsModus", 1), 1);
}

TEST_F(RegistrySettingsTest, TextsRoundTripThroughCodePage1252) {
  const std::string text = "Grüße\r\nÄÖÜ € café";
  WriteRegText("Username", text, kProxyKey);
  EXPECT_EQ(ReadRegText("Username", kProxyKey), text);
  // Stored as code page 1252 bytes, as the registry held them.
  FileSettingsStore store(root_);
  // The raw bytes show each non-ASCII character as one code page 1252 byte, with \r\n kept as is.
  EXPECT_EQ(store.ReadValue(kProxyKey, "Username"),
            "Gr\xFC\xDF"
            "e\r\n\xC4\xD6\xDC \x80 caf\xE9");
  EXPECT_EQ(ReadRegText("Username"), "");  // other key
}

TEST_F(RegistrySettingsTest, LastServerAndOperator) {
  SaveLastServer("10.0.0.7");
  EXPECT_EQ(LoadLastServer("default"), "10.0.0.7");
  // Saving an empty server makes the caller's default apply again.
  SaveLastServer("");
  EXPECT_EQ(LoadLastServer("default"), "default");

  // The operator is stored as a string of hex digits rather than the plain name, and
  // LoadLastOperator turns it back.
  SaveLastOperator("Müller, Jörg");
  EXPECT_EQ(ReadRegText("LetzterOperator"), "4dfc6c6c65722c204af67267");
  EXPECT_EQ(LoadLastOperator(), "Müller, Jörg");
}

// Values that are not valid hex, including one with an embedded space, load as no operator instead
// of throwing.
TEST_F(RegistrySettingsTest, DamagedOperatorValueReadsAsNoOperator) {
  for (const char* damaged : {"zz", "4g", "4dfc6c6c65722c20 4a"}) {
    WriteRegText("LetzterOperator", damaged);
    EXPECT_EQ(LoadLastOperator(), "") << damaged;
  }
}

TEST_F(RegistrySettingsTest, DeleteRemovesTheValue) {
  WriteRegText("OperatorPin", "31323334");
  WriteRegText("OperatorPin", "");
  EXPECT_EQ(ReadRegText("OperatorPin"), "");
  FileSettingsStore store(root_);
  // An empty write keeps the value present with empty content. Only DeleteRegValue removes it,
  // after which the raw read gives nullopt.
  EXPECT_EQ(store.ReadValue(kProductKey, "OperatorPin"), "");  // written empty, still there
  DeleteRegValue("OperatorPin");
  EXPECT_EQ(store.ReadValue(kProductKey, "OperatorPin"), std::nullopt);
}

// Case-insensitive True/False and plain integers are accepted, where zero means false and any
// other number true. Empty text, other words and text with leading or trailing characters give
// nullopt.
TEST(RegistryFlagTest, FlagConventions) {
  struct Case {
    const char* text;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"True", true},     {"False", false},      {"true", true},       {"FALSE", false},
      {"-1", true},       {"1", true},           {"0", false},         {"2", true},
      {"", std::nullopt}, {"yes", std::nullopt}, {" 1", std::nullopt}, {"1x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToBool(c.text), c.expected) << c.text;
  EXPECT_EQ(BoolText(true), "True");
  EXPECT_EQ(BoolText(false), "False");
}

// A flag text that cannot be parsed leaves the caller's default in place.
TEST_F(RegistrySettingsTest, FlagsAndNumbersFallBackToTheirDefaults) {
  WriteRegFlag("BlickRichtungGew", true);
  EXPECT_EQ(ReadRegText("BlickRichtungGew"), "True");
  EXPECT_TRUE(ReadRegFlag("BlickRichtungGew", false));
  WriteRegText("ProxyErzw", "maybe", kProxyKey);
  EXPECT_TRUE(ReadRegFlag("ProxyErzw", true, kProxyKey));
  EXPECT_FALSE(ReadRegFlag("ProxyErzw", false, kProxyKey));

  // Each text must yield either its own value 7 or the default 1. Empty, non-numeric and too-large
  // texts therefore cannot produce anything else.
  for (const char* text : {"7", "x", "", "99999999999"}) {
    WriteRegText("LetzterSitzungsModus", text);
    int mode = ReadRegNumber("LetzterSitzungsModus", 1);
    EXPECT_TRUE(mode == 1 || mode == 7) << text;
  }
  WriteRegText("DatTransAnAlleTeiln", "-2");
  EXPECT_EQ(ReadRegNumber("DatTransAnAlleTeiln", -1), -2);
}

// Through this layer the internet settings key can only be read. WriteRegText and DeleteRegValue
// leave it unchanged, while a value written directly through the store is returned.
TEST_F(RegistrySettingsTest, SystemKeyIsOnlyRead) {
  WriteRegText(kAutoConfigUrlValue, "http://evil/", kInternetSettingsKey);
  DeleteRegValue(kAutoConfigUrlValue, kInternetSettingsKey);
  EXPECT_EQ(ReadRegText(kAutoConfigUrlValue, kInternetSettingsKey), "");
  FileSettingsStore store(root_);
  store.WriteValue(kInternetSettingsKey, kAutoConfigUrlValue, "http://wpad/proxy.pac");
  EXPECT_EQ(ReadRegText(kAutoConfigUrlValue, kInternetSettingsKey), "http://wpad/proxy.pac");
  WriteRegText(kAutoConfigUrlValue, "http://evil/", kInternetSettingsKey);
  EXPECT_EQ(ReadRegText(kAutoConfigUrlValue, kInternetSettingsKey), "http://wpad/proxy.pac");
}

TEST_F(RegistrySettingsTest, UnopenableKeyWritesNothingAndReportsNothing) {
  EXPECT_NO_THROW(WriteRegText("v", "1", "\\bad\\..\\key"));
  EXPECT_NO_THROW(DeleteRegValue("v", "\\bad\\..\\key"));
  EXPECT_EQ(ReadRegText("v", "\\bad\\..\\key"), "");
  // Root ignores the folder mode, so this part runs only for other users. Mode 0500 leaves the
  // folder readable but not writable.
  if (::geteuid() != 0) {
    // A settings folder that cannot be created counts as a key that cannot be opened.
    ::chmod(root_.c_str(), 0500);
    EXPECT_NO_THROW(WriteRegText("LetzteQEPSrvIP", "x"));
    EXPECT_EQ(ReadRegText("LetzteQEPSrvIP"), "");
  }
}

}  // namespace
}  // namespace qep
