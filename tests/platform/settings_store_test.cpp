/*
 * Tests FileSettingsStore, which keeps values under backslash-separated key paths, one .conf file
 * per key below a root directory, along with the functions that choose that root. Each test gets
 * its own temporary root from the fixture. A value written by another store, or by a forked child,
 * shows on the next read. On disk, values are name=value lines with percent escapes; files are
 * 0600 and directories 0700. Unusable key paths throw SettingsKeyError, and concurrent writers in
 * separate processes never leave a torn value or temporary files behind.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace qep {
namespace {

namespace fs = std::filesystem;

// Key path used by most tests; the leading backslash is optional, as SubkeysAreFilesOfTheirOwn
// shows.
constexpr std::string_view kKey = "\\Software\\VARNIKOR\\QEPWORKS";

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Runs `body` in a child process and returns its exit status.
  template <typename Body>
  static pid_t Spawn(Body body) {
    // The child starts with the parent's state as it was at fork time, including root_, so body
    // can open its own store on the same directory.
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 0;
      try {
        rc = body();
      } catch (...) {
        // Any exception in the child becomes exit code 99, so a throwing body shows as a nonzero
        // status. _exit then ends the child without running atexit handlers or flushing stdio
        // buffers copied from the parent.
        rc = 99;
      }
      ::_exit(rc);
    }
    // Only the parent reaches this return, holding the child's pid.
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which is never a real exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Declared before root_ because members are built in declaration order, so the folder exists
  // when root_ is initialised from it.
  test::TempFolder folder_{"qep-settings"};
  const fs::path root_ = folder_.Path();
};

// Every byte value from 0 to 255 once, including NUL, CR, LF, '=' and '%'.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST_F(SettingsStoreTest, ValuesOfAnyBytesRoundTrip) {
  // Covers an empty value and all three kinds of line break. It also covers text that already
  // looks like the file's escapes ('=', '%41', a bad '%zz', a lone '%'), an embedded NUL built
  // with an explicit length, every byte, and a long value of nothing but newlines; each must come
  // back byte for byte.
  const std::string cases[] = {
      "",
      "plain",
      "line one\r\nline two\nline three\r",
      "a=b=c %41 %zz %",
      std::string("nul\0inside", 10),
      AllBytes(),
      std::string(100000, '\n'),
  };
  FileSettingsStore store(root_);
  int n = 0;
  for (const auto& value : cases) {
    std::string name = "value" + std::to_string(n++);
    store.WriteValue(kKey, name, value);
    EXPECT_EQ(store.ReadValue(kKey, name), value) << name;
  }
  // Names may hold the same bytes as values, apart from being empty.
  store.WriteValue(kKey, "odd=name\n%", "x");
  EXPECT_EQ(store.ReadValue(kKey, "odd=name\n%"), "x");
  // Every value is still there after the later writes.
  n = 0;
  for (const auto& value : cases) EXPECT_EQ(store.ReadValue(kKey, "value" + std::to_string(n++)), value);
}

TEST_F(SettingsStoreTest, MissingKeyOrValueReadsAsNothing) {
  FileSettingsStore store(root_);
  // A read before any file exists gives nullopt rather than throwing.
  EXPECT_EQ(store.ReadValue(kKey, "LetzteQEPSrvIP"), std::nullopt);
  store.WriteValue(kKey, "Other", "1");
  EXPECT_EQ(store.ReadValue(kKey, "LetzteQEPSrvIP"), std::nullopt);
  store.WriteValue(kKey, "Empty", "");
  // An empty value is kept and reads as an empty string, which is distinct from the nullopt of a
  // missing value.
  EXPECT_EQ(store.ReadValue(kKey, "Empty"), std::string());
}

TEST_F(SettingsStoreTest, DeleteRemovesOnlyThatValue) {
  FileSettingsStore store(root_);
  store.WriteValue(kKey, "A", "1");
  store.WriteValue(kKey, "B", "2");
  store.DeleteValue(kKey, "A");
  // Deleting a name that is not there is accepted without error.
  store.DeleteValue(kKey, "NotThere");
  EXPECT_EQ(store.ReadValue(kKey, "A"), std::nullopt);
  EXPECT_EQ(store.ReadValue(kKey, "B"), "2");
}

TEST_F(SettingsStoreTest, SubkeysAreFilesOfTheirOwn) {
  FileSettingsStore store(root_);
  store.WriteValue(kKey, "Port", "main");
  store.WriteValue("\\Software\\VARNIKOR\\QEPWORKS\\Proxy", "Port", "8080");
  EXPECT_EQ(store.ReadValue(kKey, "Port"), "main");
  EXPECT_EQ(store.ReadValue("\\Software\\VARNIKOR\\QEPWORKS\\Proxy", "Port"), "8080");
  // Each backslash-separated part except the last becomes a directory, and the last becomes a file
  // with .conf appended. A key and its subkey therefore sit side by side as a file and a directory
  // of the same stem.
  EXPECT_TRUE(fs::exists(root_ / "Software/VARNIKOR/QEPWORKS.conf"));
  EXPECT_TRUE(fs::exists(root_ / "Software/VARNIKOR/QEPWORKS/Proxy.conf"));
  // The same key with and without the leading backslash.
  EXPECT_EQ(store.ReadValue("Software\\VARNIKOR\\QEPWORKS\\Proxy", "Port"), "8080");
}

TEST_F(SettingsStoreTest, FilesArePrivateToTheUser) {
  FileSettingsStore store(root_);
  store.WriteValue(kKey, "OperatorPin", "31323334");
  struct stat st {};
  // KeyFile gives the path of the .conf file a key maps to; masking with 0777 keeps only the
  // permission bits.
  ASSERT_EQ(::stat(store.KeyFile(kKey).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Directories the store creates along the way are user-only as well.
  ASSERT_EQ(::stat((root_ / "Software").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, UnusableKeyPathsAreRefused) {
  FileSettingsStore store(root_);
  // The refused paths are: empty, the root alone, a '..' part, an empty part between two
  // backslashes, a '/' inside a part, and a '.' part. Reads are refused as well as writes.
  for (std::string_view key : {"", "\\", "\\Software\\..\\x", "\\a\\\\b", "\\a/b", "\\.\\x"}) {
    EXPECT_THROW(store.WriteValue(key, "v", "1"), SettingsKeyError) << key;
    // The cast discards the result, so only the throw is checked.
    EXPECT_THROW(static_cast<void>(store.ReadValue(key, "v")), SettingsKeyError) << key;
  }
  // No x.conf may appear in the root's parent directory.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "x.conf"));
}

TEST_F(SettingsStoreTest, DamagedLinesAreSkippedAndTheRestIsRead) {
  FileSettingsStore store(root_);
  store.WriteValue(kKey, "Good", "1");
  {
    // Appends raw lines after the store's own line; binary mode keeps line ends unchanged.
    std::ofstream out(store.KeyFile(kKey), std::ios::app | std::ios::binary);
    out << "no equals sign\nBad=%G1\nTrunc=%4\n=nameless\nLater=ok%0D%0A\n";
  }
  // Lines before and after the damage still read. A line without '=' and one with an empty name
  // are skipped, an escape with a non-hex digit or cut short hides only its own value, and %0D%0A
  // decodes to CR LF.
  EXPECT_EQ(store.ReadValue(kKey, "Good"), "1");
  EXPECT_EQ(store.ReadValue(kKey, "Bad"), std::nullopt);
  EXPECT_EQ(store.ReadValue(kKey, "Trunc"), std::nullopt);
  EXPECT_EQ(store.ReadValue(kKey, "Later"), "ok\r\n");
}

TEST_F(SettingsStoreTest, ValueWrittenByAnotherProcessIsSeenOnTheNextRead) {
  FileSettingsStore reader(root_);
  EXPECT_EQ(reader.ReadValue(kKey, "MultiPresModus"), std::nullopt);
  // Each child builds its own store on the same root, while the parent keeps one reader store
  // across both writes.
  pid_t child = Spawn([this] {
    FileSettingsStore(root_).WriteValue(kKey, "MultiPresModus", "True");
    return 0;
  });
  ASSERT_EQ(Wait(child), 0);
  EXPECT_EQ(reader.ReadValue(kKey, "MultiPresModus"), "True");
  child = Spawn([this] {
    FileSettingsStore(root_).WriteValue(kKey, "MultiPresModus", "False");
    return 0;
  });
  ASSERT_EQ(Wait(child), 0);
  EXPECT_EQ(reader.ReadValue(kKey, "MultiPresModus"), "False");
}

// Two processes rewrite the same value and one value of their own as fast as they can
// while this process reads: a read sees one of the written texts, never an empty or torn
// one, and no write of one process loses the other's value.
TEST_F(SettingsStoreTest, ConcurrentWritersNeverLeaveATornFile) {
  const std::string first(3000, 'a');
  // The CR LF in the middle gives the second text a different size and content from the first.
  const std::string second = std::string(2000, 'b') + "\r\n" + std::string(2000, 'B');
  // Written before the children start, so even the first read in the loop finds a value.
  FileSettingsStore(root_).WriteValue(kKey, "Shared", first);
  constexpr int kRounds = 100;
  // Each writer is a child that alternately rewrites the shared value and its own counter, kRounds
  // times, ending with kRounds-1.
  auto writer = [this](const std::string& text, const std::string& own) {
    return Spawn([this, text, own] {
      FileSettingsStore store(root_);
      for (int i = 0; i < kRounds; ++i) {
        store.WriteValue(kKey, "Shared", text);
        store.WriteValue(kKey, own, std::to_string(i));
      }
      return 0;
    });
  };
  pid_t a = writer(first, "OwnA");
  pid_t b = writer(second, "OwnB");
  FileSettingsStore reader(root_);
  int statusA = -1, statusB = -1;
  int reads = 0;
  // Polls both children without blocking and reads once per pass until both have exited. The first
  // pass always reads, because both statuses start at -1.
  while (statusA < 0 || statusB < 0) {
    int status = 0;
    if (statusA < 0 && ::waitpid(a, &status, WNOHANG) == a) statusA = WEXITSTATUS(status);
    if (statusB < 0 && ::waitpid(b, &status, WNOHANG) == b) statusB = WEXITSTATUS(status);
    auto value = reader.ReadValue(kKey, "Shared");
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(*value == first || *value == second) << "torn value of size " << value->size();
    ++reads;
  }
  EXPECT_EQ(statusA, 0);
  EXPECT_EQ(statusB, 0);
  EXPECT_GT(reads, 0);
  // Each child's last counter survived the other's rewrites of the same file: with 100 rounds,
  // both read 99.
  EXPECT_EQ(reader.ReadValue(kKey, "OwnA"), std::to_string(kRounds - 1));
  EXPECT_EQ(reader.ReadValue(kKey, "OwnB"), std::to_string(kRounds - 1));
  // No temporary files are left behind.
  for (const auto& entry : fs::directory_iterator(root_ / "Software/VARNIKOR"))
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(SettingsDirectoryTest, OptionThenEnvironmentThenXdg) {
  // Both '--settings-dir X' and '--settings-dir=X' are accepted; the option without a value, or no
  // option at all, gives nullopt.
  EXPECT_EQ(SettingsDirFromArguments({"qepconsole", "--settings-dir", "/x/y"}), "/x/y");
  EXPECT_EQ(SettingsDirFromArguments({"qepconsole", "--settings-dir=/z"}), "/z");
  EXPECT_EQ(SettingsDirFromArguments({"qepconsole", "--settings-dir"}), std::nullopt);
  EXPECT_EQ(SettingsDirFromArguments({"qepconsole", "abc"}), std::nullopt);

  ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  ::unsetenv("QEP_SETTINGS_DIR");
  // With no directory set and no QEP_SETTINGS_DIR, the result is a subdirectory of
  // XDG_CONFIG_HOME.
  EXPECT_EQ(SettingsDirectory(), fs::path("/home/u/.cfg/qepworks"));
  ::setenv("QEP_SETTINGS_DIR", "/env/dir", 1);
  // The environment variable wins over XDG_CONFIG_HOME.
  EXPECT_EQ(SettingsDirectory(), fs::path("/env/dir"));
  // A directory set explicitly wins over both.
  SetSettingsDirectory("/option/dir");
  EXPECT_EQ(SettingsDirectory(), fs::path("/option/dir"));
  // Setting an empty path removes the explicit directory and falls back to the environment.
  SetSettingsDirectory({});
  EXPECT_EQ(SettingsDirectory(), fs::path("/env/dir"));
  ::unsetenv("QEP_SETTINGS_DIR");
}

}  // namespace
}  // namespace qep
