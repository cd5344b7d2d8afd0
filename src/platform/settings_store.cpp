/*
 * Stores settings as one text file per key under a root folder: the backslash-separated parts of a
 * key path become folders, and the last part becomes a ".conf" file of name=value lines with
 * percent escapes. Reads decode the whole file each time. Every change goes through Modify, which
 * holds an exclusive flock on a sibling lock file, reads, applies the change, writes a temporary
 * file, syncs it and renames it over the original. SettingsDirectory picks the root from a value
 * set in code, then the environment, then the home folder.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qep {

namespace {

constexpr const char* kSettingsEnvironment = "QEP_SETTINGS_DIR";
constexpr const char* kKeyFileSuffix = ".conf";
constexpr const char* kLockFileSuffix = ".conf.lock";

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Close sets the descriptor to -1 first, so the destructor never closes it a second time.
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (it can report a failed write).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Splits on backslashes: "App\Main" and "\App\Main\" both give [App, Main]; two backslashes in a
// row, an empty key, or a part "." or ".." throw SettingsKeyError.
std::vector<std::string> KeyParts(std::string_view keyPath) {
  std::vector<std::string> parts;
  std::string current;
  auto finish = [&](bool allowEmpty) {
    if (current.empty()) {
      if (!allowEmpty) throw SettingsKeyError("empty part in settings key \"" + std::string(keyPath) + "\"");
      return;
    }
    if (current == "." || current == "..")
      throw SettingsKeyError("settings key \"" + std::string(keyPath) + "\" has a part \"" + current + "\"");
    parts.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < keyPath.size(); ++i) {
    char c = keyPath[i];
    if (c == '\\') {
      // A leading and a trailing backslash are allowed; two in a row are not.
      finish(i == 0);
      continue;
    }
    // '/' would let one part span several folders, and a NUL would cut the C path short.
    if (c == '/' || c == '\0')
      throw SettingsKeyError("settings key \"" + std::string(keyPath) + "\" holds '/' or NUL");
    current.push_back(c);
  }
  // A trailing backslash is accepted only after at least one part; a key that is empty or only "\"
  // throws here.
  finish(!parts.empty());
  if (parts.empty()) throw SettingsKeyError("empty settings key");
  return parts;
}

// Creates each prefix in turn with mode 0700, accepting ones that exist. The final stat is needed
// because EEXIST is also reported for a plain file of that name.
void MakeFolders(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (built.empty() || built == built.root_path()) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
      throw SettingsKeyError(ErrnoText("cannot create settings folder", built, errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw SettingsKeyError("settings folder " + folder.string() + " is not a folder");
}

// Reads the whole file; nothing when it does not exist.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    // A missing file, or a path component that is not a folder, means the key holds nothing.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw SettingsIoError(ErrnoText("cannot open settings file", file, errno));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SettingsIoError(ErrnoText("cannot read settings file", file, errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the rest is sent again until none is left.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SettingsIoError(ErrnoText("cannot write settings file", file, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Escaping newlines keeps a value on its own line and escaping '=' keeps it out of names; for
// example "a=b" followed by a newline is written as "a%3Db%0A". Bytes from 0x80 up pass through
// raw.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%' || c == '='; }

void AppendEscaped(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' without two hex digits after it voids the whole text, and the decoder then drops that
// line. Lowercase hex is accepted, although the encoder writes uppercase.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = HexDigit(text[i + 1]);
    int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::mutex& DirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path& ChosenDirectory() {
  static std::filesystem::path directory;
  return directory;
}

// The counter keeps temporary names apart between threads of one process; the pid keeps them apart
// between processes.
std::atomic<unsigned> temporaryCounter{0};

}  // namespace

std::string EncodeSettingsFile(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    AppendEscaped(text, name);
    text.push_back('=');
    AppendEscaped(text, value);
    text.push_back('\n');
  }
  return text;
}

// Splits each line at its first '=', which is never inside a name because names escape it. Lines
// without '=', with bad escapes or with an empty name are skipped, and a last line without a
// newline is still read.
std::vector<std::pair<std::string, std::string>> DecodeSettingsFile(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> values;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = Unescape(line.substr(0, eq));
    auto value = Unescape(line.substr(eq + 1));
    if (!name || !value || name->empty()) continue;
    // A name that appears twice (only a hand-edited file has that): the last one counts.
    std::erase_if(values, [&](const auto& entry) { return entry.first == *name; });
    values.emplace_back(std::move(*name), std::move(*value));
  }
  return values;
}

FileSettingsStore::FileSettingsStore(std::filesystem::path root) : root_(std::move(root)) {}

// Root /r and key "App\Window\Main" give /r/App/Window/Main.conf.
std::filesystem::path FileSettingsStore::KeyFile(std::string_view keyPath) const {
  auto parts = KeyParts(keyPath);
  std::filesystem::path file = root_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) file /= parts[i];
  file /= parts.back() + kKeyFileSuffix;
  return file;
}

std::vector<std::pair<std::string, std::string>> FileSettingsStore::ReadKey(std::string_view keyPath) const {
  auto text = ReadWholeFile(KeyFile(keyPath));
  if (!text) return {};
  return DecodeSettingsFile(*text);
}

std::optional<std::string> FileSettingsStore::ReadValue(std::string_view keyPath, std::string_view name) const {
  for (auto& [entryName, value] : ReadKey(keyPath))
    if (entryName == name) return std::move(value);
  return std::nullopt;
}

// The change edits the list in place and returns whether anything changed; false leaves the file
// untouched.
template <typename Change>
void FileSettingsStore::Modify(std::string_view keyPath, Change&& change) {
  const std::filesystem::path file = KeyFile(keyPath);
  MakeFolders(file.parent_path());

  std::filesystem::path lockFile = file;
  // The stem of "Main.conf" is "Main", so the lock is "Main.conf.lock". It has to be a separate
  // file: the data file is replaced by rename, and a lock on the replaced file would not hold back
  // the next writer.
  lockFile.replace_filename(file.stem().string() + kLockFileSuffix);
  FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Valid()) throw SettingsKeyError(ErrnoText("cannot open settings lock", lockFile, errno));
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw SettingsIoError(ErrnoText("cannot lock", lockFile, errno));
  }
  // The lock is released when `lock` closes, after the rename.

  auto text = ReadWholeFile(file);
  // Reading happens under the lock, so two writers of the same key cannot lose each other's
  // values.
  auto values = text ? DecodeSettingsFile(*text) : std::vector<std::pair<std::string, std::string>>{};
  if (!change(values)) return;

  std::filesystem::path temporary = file;
  // For example "Main.conf.tmp.1234.0"; O_EXCL refuses a name that already exists.
  temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(temporaryCounter++);
  FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.Valid()) throw SettingsIoError(ErrnoText("cannot create", temporary, errno));
  try {
    WriteAll(out.Get(), EncodeSettingsFile(values), temporary);
    // Syncing before the rename means the name never points at a file whose data has not reached
    // the disk.
    if (::fsync(out.Get()) != 0) throw SettingsIoError(ErrnoText("cannot flush", temporary, errno));
    if (!out.Close()) throw SettingsIoError(ErrnoText("cannot close", temporary, errno));
    // rename swaps the file in one step, so a reader sees either the whole old file or the whole
    // new one.
    if (::rename(temporary.c_str(), file.c_str()) != 0)
      throw SettingsIoError(ErrnoText("cannot replace", file, errno));
  } catch (...) {
    ::unlink(temporary.c_str());
    // On any failure the temporary file is removed and the original is left as it was.
    throw;
  }
}

void FileSettingsStore::WriteValue(std::string_view keyPath, std::string_view name, std::string_view bytes) {
  // An empty name is rejected because the decoder drops lines with an empty name.
  if (name.empty()) throw SettingsKeyError("empty settings value name");
  Modify(keyPath, [&](std::vector<std::pair<std::string, std::string>>& values) {
    for (auto& entry : values) {
      if (entry.first == name) {
        // The same value again returns false, so nothing is written.
        if (entry.second == bytes) return false;
        entry.second.assign(bytes);
        return true;
      }
    }
    values.emplace_back(std::string(name), std::string(bytes));
    return true;
  });
}

void FileSettingsStore::DeleteValue(std::string_view keyPath, std::string_view name) {
  // A name that is absent causes no write, but the folders and the lock file are still created.
  Modify(keyPath, [&](std::vector<std::pair<std::string, std::string>>& values) {
    return std::erase_if(values, [&](const auto& entry) { return entry.first == name; }) > 0;
  });
}

// The order is a directory set by SetSettingsDirectory, then QEP_SETTINGS_DIR, then
// XDG_CONFIG_HOME/qepworks, then HOME/.config/qepworks. The mutex covers only the set value.
std::filesystem::path SettingsDirectory() {
  {
    std::lock_guard<std::mutex> guard(DirectoryMutex());
    if (!ChosenDirectory().empty()) return ChosenDirectory();
  }
  if (const char* env = std::getenv(kSettingsEnvironment); env && *env) return env;
  // A relative XDG_CONFIG_HOME is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "qepworks";
  const char* home = std::getenv("HOME");
  // Without HOME, /tmp/.config/qepworks is used.
  return std::filesystem::path(home && *home ? home : "/tmp") / ".config" / "qepworks";
}

void SetSettingsDirectory(const std::filesystem::path& directory) {
  std::lock_guard<std::mutex> guard(DirectoryMutex());
  ChosenDirectory() = directory;
}

// Accepts both "--settings-dir X" and "--settings-dir=X", and the last one given wins. A bare
// "--settings-dir" as the final argument is ignored, and nothing is returned when neither form
// appears.
std::optional<std::string> SettingsDirFromArguments(const std::vector<std::string>& arguments) {
  const std::string option = "--settings-dir";
  std::optional<std::string> found;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == option && i + 1 < arguments.size()) {
      found = arguments[++i];
    } else if (arg.starts_with(option + "=")) {
      found = arg.substr(option.size() + 1);
    }
  }
  return found;
}

}  // namespace qep
