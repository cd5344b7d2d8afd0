// The user's settings store, standing in for the registry of the current user. A key path
// such as "\Software\VARNIKOR\QEPWORKS\Proxy" is one file under the settings folder
// (Software/VARNIKOR/QEPWORKS/Proxy.conf); a value is a name and a byte string of any
// bytes. Every access opens the key's file anew, so a value written by one process is
// seen by the next read of any other. Writes replace the file atomically (temporary file
// and rename) while holding an exclusive flock on the key's lock file, so two processes
// writing at the same time never leave a torn, empty or half-merged file. Files are
// created with mode 0600, folders with 0700.
//
// The settings folder is, in this order: the folder set with SetSettingsDirectory (the
// program's --settings-dir option), the environment variable QEP_SETTINGS_DIR, then
// $XDG_CONFIG_HOME/qepworks (or ~/.config/qepworks).
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qep {

// The key path is not a usable key (empty, "." or ".." parts, '/' or NUL inside a part)
// or its folder cannot be created or opened.
class SettingsKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value could not be stored (writing or renaming the key's file failed), or a key's
// file could not be read for a reason other than not existing.
class SettingsIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the values of the user's settings live. Implementations are safe to use from
// several processes at once; one object is not shared between threads.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The value's bytes, or nothing when the key or the value does not exist.
  virtual std::optional<std::string> ReadValue(std::string_view keyPath, std::string_view name) const = 0;
  // Creates the key when it is missing and sets the value.
  virtual void WriteValue(std::string_view keyPath, std::string_view name, std::string_view bytes) = 0;
  // Creates the key when it is missing and removes the value if it is there.
  virtual void DeleteValue(std::string_view keyPath, std::string_view name) = 0;
};

// The file-backed store of the Linux console.
class FileSettingsStore final : public SettingsStore {
 public:
  explicit FileSettingsStore(std::filesystem::path root);

  std::optional<std::string> ReadValue(std::string_view keyPath, std::string_view name) const override;
  void WriteValue(std::string_view keyPath, std::string_view name, std::string_view bytes) override;
  void DeleteValue(std::string_view keyPath, std::string_view name) override;

  // All values of a key in stored order (empty when the key does not exist).
  std::vector<std::pair<std::string, std::string>> ReadKey(std::string_view keyPath) const;

  // The file that holds the key's values (raises SettingsKeyError for an unusable path).
  std::filesystem::path KeyFile(std::string_view keyPath) const;

  const std::filesystem::path& Root() const { return root_; }

 private:
  // Runs `change` on the key's values under the key's lock and stores the result when
  // `change` reports a change.
  template <typename Change>
  void Modify(std::string_view keyPath, Change&& change);

  std::filesystem::path root_;
};

// The stored form of a key's values: one "name=value" line per value; the bytes '%', '=',
// carriage return, line feed, the other control bytes and DEL are written as %XX, so any
// byte survives. Lines that do not parse are skipped when reading.
std::string EncodeSettingsFile(const std::vector<std::pair<std::string, std::string>>& values);
std::vector<std::pair<std::string, std::string>> DecodeSettingsFile(std::string_view text);

// The settings folder in force (see the top of this file).
std::filesystem::path SettingsDirectory();
// Sets the folder that --settings-dir names; an empty path returns to the default.
void SetSettingsDirectory(const std::filesystem::path& directory);

// The value of "--settings-dir DIR" or "--settings-dir=DIR" among the program arguments.
std::optional<std::string> SettingsDirFromArguments(const std::vector<std::string>& arguments);

}  // namespace qep
