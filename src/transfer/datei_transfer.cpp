#include "transfer/datei_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"

namespace qep {

namespace {

namespace fs = std::filesystem;

// OLE dates of the years 100 and 9999: anything outside is not a date a file can carry.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kInflateChunk = 256u << 10;

std::string SystemText(int error) { return std::strerror(error); }

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

// Closes the descriptor when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw SystemError("writing failed: " + SystemText(errno));
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
}

// Inflates one complete zlib stream into the file; raises FormatError when the stream is
// damaged, incomplete, followed by more bytes or larger than `budget` allows.
std::uint64_t InflateInto(int fd, std::span<const std::uint8_t> content, std::uint64_t budget) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw FormatError("zlib refused to start inflating");
  std::vector<std::uint8_t> out(kInflateChunk);
  std::uint64_t written = 0;
  std::size_t consumed = 0;
  int rc = Z_OK;
  try {
    while (rc != Z_STREAM_END) {
      const std::size_t take = std::min<std::size_t>(content.size() - consumed, 1u << 30);
      zs.next_in = const_cast<Bytef*>(content.data() + consumed);
      zs.avail_in = uInt(take);
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      consumed += take - zs.avail_in;
      const std::size_t produced = out.size() - zs.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0)) {
        throw FormatError(std::string("the compressed content is damaged (zlib: ") +
                          (zs.msg ? zs.msg : "incomplete stream") + ")");
      }
      written += produced;
      if (written > budget) throw FormatError("the content unpacks to more than allowed");
      WriteAll(fd, out.data(), produced);
      if (rc != Z_STREAM_END && produced == 0 && zs.avail_in == 0 && consumed == content.size()) {
        throw FormatError("the compressed content ends early");
      }
    }
    if (consumed != content.size()) throw FormatError("bytes follow the compressed content");
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  inflateEnd(&zs);
  return written;
}

// Packing reads a file in chunks and compresses each on its own terms: a chunk none of
// whose samples shrinks by an eighth at level 1 (packed, encrypted or random data) is
// stored, the others go at level 1. Either way it stays one zlib stream for the receiver,
// and compressing what does not compress no longer costs most of a transfer's time.
constexpr std::size_t kPackChunk = 256u << 10;
constexpr std::size_t kSampleBytes = 1024;
constexpr std::size_t kSamples = 4;

class ChunkDeflater {
 public:
  explicit ChunkDeflater(MemoryStream& out) : out_(out), buffer_(kPackChunk + 1024) {
    if (deflateInit(&zs_, level_) != Z_OK) throw FormatError("zlib refused to start compressing");
    // The probe sees 1 KiB at a time: a small window and hash table keep each of its
    // resets cheap.
    if (deflateInit2(&probe_, 1, Z_DEFLATED, 10, 2, Z_DEFAULT_STRATEGY) != Z_OK) {
      deflateEnd(&zs_);
      throw FormatError("zlib refused to start compressing");
    }
    sample_.resize(deflateBound(&probe_, kSampleBytes));
  }
  ~ChunkDeflater() {
    deflateEnd(&zs_);
    deflateEnd(&probe_);
  }
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  void Add(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return;
    SetLevel(Compressible(chunk) ? 1 : 0);
    zs_.next_in = const_cast<Bytef*>(chunk.data());
    zs_.avail_in = uInt(chunk.size());
    do Run(Z_NO_FLUSH);
    while (zs_.avail_in > 0 || zs_.avail_out == 0);
  }
  void Finish() {
    while (Run(Z_FINISH) != Z_STREAM_END) {
    }
  }

 private:
  // Four samples spread over the chunk; one that shrinks is enough, because storing what
  // compresses costs bytes on the line, while compressing what does not only costs time.
  bool Compressible(std::span<const std::uint8_t> chunk) {
    const std::size_t n = std::min(chunk.size(), kSampleBytes);
    for (std::size_t k = 0; k < kSamples; ++k) {
      const std::size_t at = (chunk.size() - n) * (2 * k + 1) / (2 * kSamples);
      deflateReset(&probe_);
      probe_.next_in = const_cast<Bytef*>(chunk.data() + at);
      probe_.avail_in = uInt(n);
      probe_.next_out = sample_.data();
      probe_.avail_out = uInt(sample_.size());
      deflate(&probe_, Z_FINISH);
      if (probe_.total_out < n - n / 8) return true;
    }
    return false;
  }
  void SetLevel(int level) {
    if (level == level_) return;
    // The input so far goes out at the old level first; then the level changes.
    zs_.avail_in = 0;
    do Run(Z_BLOCK);
    while (zs_.avail_out == 0);
    zs_.next_out = buffer_.data();
    zs_.avail_out = uInt(buffer_.size());
    const int rc = deflateParams(&zs_, level, Z_DEFAULT_STRATEGY);
    out_.Write(buffer_.data(), buffer_.size() - zs_.avail_out);
    if (rc != Z_OK) throw FormatError("zlib refused to change its level");
    level_ = level;
  }
  int Run(int flush) {
    zs_.next_out = buffer_.data();
    zs_.avail_out = uInt(buffer_.size());
    const int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) throw FormatError("zlib failed while compressing");
    out_.Write(buffer_.data(), buffer_.size() - zs_.avail_out);
    return rc;
  }

  MemoryStream& out_;
  z_stream zs_{};
  z_stream probe_{};
  int level_ = 1;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> sample_;
};

// Splits "name.ext" into "name" and ".ext" (no extension for ".hidden" or "name.").
std::pair<std::string, std::string> StemAndExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string SafeReceivedName(std::string_view name, std::string_view fallback) {
  // Only the last component counts, whichever separator the sender's system uses.
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  // A drive prefix ("C:") or any other colon-qualified form keeps only what follows.
  const auto colon = name.find_last_of(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  std::string safe;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) continue;
    // C1 control characters are the UTF-8 pairs C2 80..C2 9F. The rule looks at what is
    // written, not at the input: a control byte dropped between the two halves must not
    // join them into one. (C2 is never a continuation byte, so it always starts a pair.)
    if (c >= 0x80 && c <= 0x9F && !safe.empty() && static_cast<unsigned char>(safe.back()) == 0xC2) {
      safe.pop_back();
      continue;
    }
    safe += ch;
  }
  // Leading and trailing blanks, and trailing dots, make names that look like others.
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  while (!safe.empty() && safe.front() == ' ') safe.erase(safe.begin());
  safe = CutUtf8(std::move(safe), kMaxNameBytes);
  if (safe.empty() || safe == "." || safe == "..") return std::string(fallback);
  return safe;
}

TDateiTransfer::TDateiTransfer(const TransferContext* context, TransferLimits limits)
    : Context(context), limits_(limits) {}

TDateiTransfer::~TDateiTransfer() = default;

void TDateiTransfer::PackFileList(const std::vector<std::string>& paths) {
  Package.Clear();
  // Room for the files as they are (what does not compress is stored), so the package
  // is not copied while it grows.
  std::uint64_t expected = 0;
  for (const std::string& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) expected += std::uint64_t(info.st_size) + 1024;
  }
  Package.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, limits_.MaxPackageBytes)));
  for (const std::string& path : paths) {
    struct stat info {};
    // Missing files and anything that is not a regular file (a folder) are skipped.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // In seconds: a file may carry a time far beyond what nanoseconds since 1970 hold.
    const double date = FileTimeToLocalDate(UnixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));

    std::ifstream in(path, std::ios::binary);
    if (!in) throw SystemError("the file " + path + " cannot be opened: " + SystemText(errno));
    if (static_cast<std::uint64_t>(info.st_size) > limits_.MaxPackageBytes) {
      throw FormatError("the file " + path + " is too large to be sent");
    }
    const std::string fileName = Utf8ToCp1252(fs::path(path).filename().string());
    const std::size_t recordStart = Package.Size();
    Package.Seek(recordStart);
    WriteLenString(fileName, Package);
    Package.Write(&date, sizeof date);
    const std::size_t lengthAt = Package.Position();
    const std::int64_t unknown = 0;
    Package.Write(&unknown, sizeof unknown);
    const auto tooLarge = [&] {
      Package.SetSize(recordStart);
      return FormatError("the files together are too large to be sent in one transfer");
    };
    {
      ChunkDeflater deflater(Package);
      std::vector<std::uint8_t> chunk(kPackChunk);
      while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
        deflater.Add({chunk.data(), static_cast<std::size_t>(in.gcount())});
        if (Package.Size() > limits_.MaxPackageBytes) throw tooLarge();
      }
      if (in.bad()) throw SystemError("the file " + path + " cannot be read: " + SystemText(errno));
      deflater.Finish();
    }
    if (Package.Size() > limits_.MaxPackageBytes) throw tooLarge();
    const std::int64_t packedLength = static_cast<std::int64_t>(Package.Size() - lengthAt - sizeof unknown);
    Package.Seek(lengthAt);
    Package.Write(&packedLength, sizeof packedLength);
    Package.Seek(Package.Size());
  }
  PackageSize = static_cast<std::int32_t>(Package.Size());
}

void TDateiTransfer::PackClipboardFiles() {
  std::vector<std::string> files;
  if (Context && Context->ClipboardFiles) files = Context->ClipboardFiles();
  PackFileList(files);
}

std::size_t TDateiTransfer::PartCount() const {
  return static_cast<std::size_t>(FilePartCount(static_cast<std::int64_t>(Package.Size())));
}

std::unique_ptr<MemoryStream> TDateiTransfer::EncipheredPart(std::size_t index) const {
  const std::span<const std::uint8_t> all = Package.Bytes();
  const std::size_t at = std::min(index * kPartBytes, all.size());
  const MemoryStream piece(all.subspan(at, std::min(kPartBytes, all.size() - at)));
  return EncryptStreamCopy(piece);
}

bool TDateiTransfer::SplitIntoParts() {
  for (std::size_t i = 0; i < PartCount(); ++i) Parts.push_back(EncipheredPart(i));
  return true;
}

void TDateiTransfer::AppendPart(const MemoryStream& part) {
  const std::unique_ptr<MemoryStream> plain = DecryptStreamCopy(part);
  Package.Seek(Package.Size());
  Package.Write(plain->Data(), plain->Size());
}

bool TDateiTransfer::JoinParts() {
  while (!Parts.empty()) {
    AppendPart(*Parts.front());
    Parts.erase(Parts.begin());
  }
  return ExpectedSize >= 0 && Package.Size() == static_cast<std::size_t>(ExpectedSize);
}

std::string TDateiTransfer::ReceivedFilesFolder() const {
  try {
    std::string desktop;
    if (Context && Context->DesktopFolder) desktop = Context->DesktopFolder();
    if (desktop.empty()) {
      const char* home = std::getenv("HOME");
      desktop = home ? home : "";
    }
    if (desktop.empty()) return {};
    const fs::path folder = fs::path(desktop) / std::string(kReceivedFilesFolderName);
    fs::create_directories(folder);
    if (!fs::is_directory(folder)) return {};
    return folder.string();
  } catch (const std::exception&) {
    return {};
  }
}

bool TDateiTransfer::SaveReceivedFiles() {
  const std::string folder = ReceivedFilesFolder();
  if (folder.empty()) {
    ShowTransferWarning(Context, LookupText("GlMessBox104"),
                        LookupText("GlMessBox107") + "[" + std::string(kReceivedFilesFolderName) +
                            ": der Ordner kann nicht angelegt werden]");
    return false;
  }
  const bool complete = UnpackTo(folder);
  if (complete && Context && Context->OpenFolder) Context->OpenFolder(folder);
  return complete;
}

bool TDateiTransfer::UnpackTo(const std::string& folder) {
  written_.clear();
  unpacked_ = 0;
  Package.Rewind();
  while (Package.Position() < Package.Size()) {
    std::string name;
    double date = 0;
    std::int64_t length = 0;
    try {
      name = Cp1252ToUtf8(ReadLenString(Package));
      Package.ReadExact(&date, sizeof date);
      Package.ReadExact(&length, sizeof length);
      if (length < 0 || static_cast<std::uint64_t>(length) > Package.Remaining()) {
        throw FormatError("a record claims " + std::to_string(length) + " compressed bytes, the package holds " +
                          std::to_string(Package.Remaining()));
      }
    } catch (const std::exception& e) {
      ShowTransferWarning(Context, LookupText("GlMessBox104"), LookupText("GlMessBox107") + "[" + e.what() + "]");
      return false;
    }
    const std::span<const std::uint8_t> content =
        Package.Bytes().subspan(Package.Position(), static_cast<std::size_t>(length));
    Package.Seek(Package.Position() + static_cast<std::size_t>(length));
    UnpackOne(folder, name, date, content);
  }
  return true;
}

void TDateiTransfer::UnpackOne(const std::string& folder, const std::string& sentName, double date,
                               std::span<const std::uint8_t> content) {
  std::string base = SafeReceivedName(sentName, {});
  if (base.empty()) base = "Datei " + std::to_string(++unnamed_);
  const auto [stem, extension] = StemAndExtension(base);
  // A name already taken is never replaced: the file gets the first free "name (n).ext".
  std::string path;
  int fd = -1;
  int openError = 0;
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate =
        n == 1 ? base : CutUtf8(stem, kMaxNameBytes - 16) + " (" + std::to_string(n) + ")" + extension;
    path = (fs::path(folder) / candidate).string();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    openError = errno;
    if (fd >= 0 || openError != EEXIST) break;
  }
  FileHandle file(fd);
  const bool created = fd >= 0;
  try {
    if (!created) throw SystemError("the file cannot be created: " + SystemText(openError));
    const std::uint64_t left = limits_.MaxUnpackedBytes - std::min(unpacked_, limits_.MaxUnpackedBytes);
    unpacked_ += InflateInto(file.Get(), content, left);
    // Access time now, last-write time from the record (local time to UTC); a date
    // outside what a file can carry leaves the time of writing.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1] = times[0];
    if (const auto when = LocalDateToUnixTime(date)) {
      times[1].tv_sec = static_cast<time_t>(when->seconds);
      times[1].tv_nsec = when->nanos;
    }
    if (::futimens(file.Get(), times) != 0) {
      throw SystemError("the file's time cannot be set: " + SystemText(errno));
    }
    if (::close(file.Release()) != 0) throw SystemError("closing failed: " + SystemText(errno));
    written_.push_back(fs::path(path).filename().string());
  } catch (const std::exception& e) {
    // Only a file this call created is removed: a name that could not be created may
    // belong to a file that was there before.
    if (created) ::unlink(path.c_str());
    std::string text = LookupText("GlMessBox106") + "[" + e.what() + "]";
    ReplaceFirst(text, "%s", base);
    ShowTransferWarning(Context, LookupText("GlMessBox104"), text);
  }
}

}  // namespace qep
