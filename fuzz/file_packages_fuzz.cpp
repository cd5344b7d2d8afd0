// File transfer as the receiver meets it: a package unpacked into a folder (names, dates,
// lengths and compressed contents all chosen by the sender), parts joined into a package,
// the announcements of the handshake, and the safe-name filter on its own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "fuzz_input.h"
#include "protocol/file_transfer.h"
#include "support/user_report.h"
#include "transfer/datei_transfer.h"

namespace {

namespace fs = std::filesystem;

// A name as the filter may give it: one component, no control characters (C0, DEL, C1),
// at most 255 bytes.
void CheckName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) std::abort();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') std::abort();
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) std::abort();
    }
  }
}

// A folder of its own inside a parent that holds nothing else, so that a file written
// outside it shows.
struct Folders {
  Folders() {
    parent = fs::temp_directory_path() / ("qep-fuzz-packages-" + std::to_string(::getpid()));
    inside = parent / "in";
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(parent, ignored);
  }
  fs::path parent, inside;
};

void Unpack(const std::string& package) {
  static Folders folders;
  fs::remove_all(folders.parent);
  fs::create_directories(folders.inside);
  qep::TransferContext context;
  context.ShowWarning = [](const std::string&, const std::string&) {};
  qep::TransferLimits limits;
  limits.MaxUnpackedBytes = 1 << 20;
  qep::TDateiTransfer transfer(&context, limits);
  transfer.Package.Write(package.data(), package.size());
  (void)transfer.UnpackTo(folders.inside.string());
  std::set<std::string> written(transfer.WrittenFiles().begin(), transfer.WrittenFiles().end());
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folders.inside)) {
    const std::string name = entry.path().filename().string();
    if (!written.contains(name) || !entry.is_regular_file()) std::abort();
    CheckName(name);
    total += entry.file_size();
  }
  if (written.size() != transfer.WrittenFiles().size()) std::abort();  // a name written twice
  if (total > limits.MaxUnpackedBytes) std::abort();
  for (const auto& entry : fs::directory_iterator(folders.parent)) {
    if (entry.path() != folders.inside) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  const std::uint8_t what = input.Byte() % 4;
  switch (what) {
    case 0:
      Unpack(input.Rest());
      break;
    case 1: {
      qep::TDateiTransfer transfer;
      std::size_t sent = 0;
      while (!input.Peek().empty()) {
        const std::string piece = input.Piece();
        sent += piece.size();
        transfer.Parts.push_back(std::make_unique<qep::MemoryStream>(piece));
      }
      transfer.SetExpectedSize(static_cast<std::int32_t>(sent));
      if (!transfer.JoinParts() || !transfer.Parts.empty()) std::abort();
      break;
    }
    case 2: {
      const std::string text = input.Rest();
      using namespace qep::protocol;
      if (const auto sent = ParseFileAnnouncement(text)) {
        if (ParseFileAnnouncement(FormatFileAnnouncement(*sent)) != sent) std::abort();
        if (ParseReadAnnouncement(FormatReadAnnouncement(*sent), kMaxFilePackageBytes) != sent) std::abort();
      }
      if (const auto read = ParseReadAnnouncement(text, 1 << 20)) {
        if (read->size > (1 << 20) || read->count != FilePartCount(read->size)) std::abort();
      }
      break;
    }
    case 3:
      CheckName(qep::SafeReceivedName(input.Rest(), "fallback"));
      break;
  }
  return 0;
}
