/*
 * Tests turning clipboard contents into local file paths, from three forms. The first is a
 * uri-list with CRLF or LF lines and # comments; the second is the copied-files form whose first
 * line is copy or cut; the third is a single file URL. Only file URLs with no host or localhost
 * give a path. Percent escapes are decoded, and any NUL, literal or encoded, rejects the entry.
 */
#include "platform/services/clipboard_files.h"

#include <gtest/gtest.h>

namespace qep {
namespace {

using Paths = std::vector<std::string>;

TEST(ClipboardFiles, UriList) {
  EXPECT_EQ(ParseUriList("file:///home/u/a.txt\r\nfile:///home/u/b%20c.pdf\r\n"),
            (Paths{"/home/u/a.txt", "/home/u/b c.pdf"}));
  // Comments, non-file schemes and blank lines are dropped.
  EXPECT_EQ(ParseUriList("# comment\nfile://localhost/tmp/x\nhttps://example.org/y\n\n"), (Paths{"/tmp/x"}));
  EXPECT_EQ(ParseUriList("just some copied text"), Paths{});
  EXPECT_EQ(ParseUriList(""), Paths{});
  // Escaped UTF-8 bytes are decoded into the raw bytes.
  EXPECT_EQ(ParseUriList("file:///tmp/%C3%BC.txt"), (Paths{"/tmp/\xC3\xBC.txt"}));
}

TEST(ClipboardFiles, GnomeCopiedFiles) {
  EXPECT_EQ(ParseGnomeCopiedFiles("copy\nfile:///a\nfile:///b"), (Paths{"/a", "/b"}));
  EXPECT_EQ(ParseGnomeCopiedFiles("cut\nfile:///a"), (Paths{"/a"}));
  // Without the leading copy or cut line, nothing is taken.
  EXPECT_EQ(ParseGnomeCopiedFiles("file:///a"), Paths{});
}

TEST(ClipboardFiles, FileUrls) {
  struct Case {
    const char* url;
    const char* path;
  };
  // Broken escapes stay literal, while an encoded NUL refuses the URL.
  const Case cases[] = {
      {"file:///a/b", "/a/b"}, {"file://localhost/a", "/a"}, {"file://otherhost/a", ""},  {"http://x/a", ""},
      {"file:///a%2", "/a%2"}, {"file:///a%zz", "/a%zz"},    {"file:///evil%00.txt", ""}, {"file:///", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPathOfFileUrl(c.url), c.path) << c.url;
}

TEST(ClipboardFiles, AUrlWithALiteralNulNamesNoFile) {
  // The file opened would be the part before the NUL, the name sent the whole path.
  using namespace std::string_literals;
  const std::string urls[] = {"file:///etc/passwd\0/report.pdf"s, "file:///a\0b"s, "file://localhost/\0"s,
                              "file:///a\0%00"s};
  for (const auto& url : urls) EXPECT_EQ(LocalPathOfFileUrl(url), "") << url.size();
  // A bad entry is dropped without losing the entries after it.
  EXPECT_EQ(ParseUriList("file:///etc/passwd\0/report.pdf\nfile:///tmp/ok.txt\n"s), (Paths{"/tmp/ok.txt"}));
  EXPECT_EQ(ParseGnomeCopiedFiles("copy\nfile:///a\0b\nfile:///b"s), (Paths{"/b"}));
}

}  // namespace
}  // namespace qep
