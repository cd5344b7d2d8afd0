/*
 * Turns the two clipboard file-list formats into local paths. Both parsers split the text into
 * lines and pass them to PathsOfLines, which trims each line, skips blanks and comments, and keeps
 * only the lines that LocalPathOfFileUrl can turn into a path. The copied-files format must first
 * name its verb.
 */
#include "platform/services/clipboard_files.h"

#include "support/utilities.h"

namespace qep {

namespace {

// Returns -1 for a byte that is not a hex digit, so callers test for >= 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the '\r' of CRLF line ends, trailing spaces and NULs, and leading spaces.
std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
    line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// `first` lets the copied-files parser skip its verb line. URLs that are not local files are
// dropped without a trace.
std::vector<std::string> PathsOfLines(const std::vector<std::string>& lines, std::size_t first) {
  std::vector<std::string> paths;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = Trimmed(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    std::string path = LocalPathOfFileUrl(line);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

std::string LocalPathOfFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  // The scheme is compared case-sensitively.
  if (url.substr(0, kScheme.size()) != kScheme) return {};
  std::string_view rest = url.substr(kScheme.size());
  // "file://localhost/path" and "file:///path" both name a local file.
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  if (rest.empty() || rest.front() != '/') return {};
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A NUL byte, written or encoded, would make the file opened (the path up to it) differ
    // from the name sent (taken from the whole path): such a URL names no file.
    if (rest[i] == '\0') return {};
    // A '%' without two hex digits after it is kept as it is. An encoded "%2F" becomes a real '/'
    // in the path.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      const char c = char(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      if (c == '\0') return {};
      path.push_back(c);
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

std::vector<std::string> ParseUriList(std::string_view text) { return PathsOfLines(SplitText(text, '\n'), 0); }

std::vector<std::string> ParseGnomeCopiedFiles(std::string_view text) {
  const std::vector<std::string> lines = SplitText(text, '\n');
  const std::string_view verb = lines.empty() ? std::string_view() : Trimmed(lines.front());
  // Only an exact "copy" or "cut" first line is accepted; otherwise the text holds no files.
  if (verb != "copy" && verb != "cut") return {};
  return PathsOfLines(lines, 1);
}

}  // namespace qep
