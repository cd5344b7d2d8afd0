// The list of files the user copied in the file manager, as the clipboard offers it:
// "text/uri-list" (one URL a line, "#" lines are comments) or
// "x-special/gnome-copied-files" ("copy" or "cut", then one URL a line). Only local
// "file:" URLs name files; their paths are percent-decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qep {

std::vector<std::string> ParseUriList(std::string_view text);
std::vector<std::string> ParseGnomeCopiedFiles(std::string_view text);

// The local path of a "file:" URL ("file:///a%20b" -> "/a b"); empty for other URLs or
// for a path with a NUL byte, literal or encoded.
std::string LocalPathOfFileUrl(std::string_view url);

}  // namespace qep
