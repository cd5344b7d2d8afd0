// TDateiTransfer: the file package and its parts. All files of one transfer travel as one
// package: per file a record of its name (length-prefixed, code page 1252), its last-write
// time (OLE date, local time), the length of its compressed content (signed 64-bit) and
// the content as one zlib stream; records follow each other with no
// header, count or trailer. The package is cut into parts of 100000 bytes, each
// enciphered on its own. The receiving side joins the parts, checks the size the sender
// announced, and unpacks the files into the received-files folder on the desktop.
//
// Unpacking trusts nothing in the package: every length is checked against what remains
// before it is used, a name keeps only a safe base name (no folders, no "..", no drive
// prefix, no control characters) and never lands outside the target folder, and an
// existing file is never replaced: a received file whose name is taken gets a free name
// "name (2).ext". A file that cannot be rebuilt is deleted and reported (GlMessBox106);
// a package that cannot be read on stops unpacking (GlMessBox107).
//
// The class does no network traffic; one transfer thread owns one instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/file_transfer.h"
#include "support/memory_stream.h"
#include "transfer/transfer_context.h"

namespace qep {

// Packages travel in parts of protocol::kFilePartBytes (protocol/file_transfer.h).
inline constexpr std::size_t kPartBytes = protocol::kFilePartBytes;
using protocol::FilePartCount;

// The name a received file is written under: the last path component of the sent name
// (either separator), without a drive prefix and control characters, at most 255 bytes
// of UTF-8; "." and ".." and names that end up empty give `fallback`. Input is UTF-8.
std::string SafeReceivedName(std::string_view name, std::string_view fallback);

class TDateiTransfer {
 public:
  explicit TDateiTransfer(const TransferContext* context = nullptr, TransferLimits limits = {});
  ~TDateiTransfer();
  TDateiTransfer(const TDateiTransfer&) = delete;
  TDateiTransfer& operator=(const TDateiTransfer&) = delete;

  // Empties the package and packs the files in order; paths that do not name an
  // existing regular file are skipped. Raises SystemError when a file cannot be read and
  // FormatError when the package would exceed its limit.
  void PackFileList(const std::vector<std::string>& paths);
  // The same with the clipboard's file list (the context's ClipboardFiles).
  void PackClipboardFiles();
  // Cuts the package (from position 0) into enciphered parts appended to Parts.
  bool SplitIntoParts();
  // The parts the package travels in, and part `index` enciphered: what SplitIntoParts
  // appends, made one at a time so that a sender holds only the part it sends.
  std::size_t PartCount() const;
  std::unique_ptr<MemoryStream> EncipheredPart(std::size_t index) const;
  // Deciphers one received part and appends it to the package at once, so that a
  // receiver does not hold the enciphered parts until the end.
  void AppendPart(const MemoryStream& part);
  void SetExpectedSize(std::int32_t size) { ExpectedSize = size; }
  // Deciphers the parts in order into the package; true when its size is ExpectedSize.
  bool JoinParts();
  // Unpacks into the received-files folder and opens it when every record was read.
  bool SaveReceivedFiles();
  // Writes the package's files into `folder`; true when every record was read (a file
  // that failed on its own does not make it false).
  bool UnpackTo(const std::string& folder);
  // The received-files folder, created with its parents; empty when that fails.
  std::string ReceivedFilesFolder() const;

  // Names of the files the last UnpackTo wrote (as written, in order).
  const std::vector<std::string>& WrittenFiles() const { return written_; }

  MemoryStream Package;
  std::vector<std::unique_ptr<MemoryStream>> Parts;
  std::int32_t PackageSize = 0;
  std::int32_t ExpectedSize = 0;
  const TransferContext* Context;

 private:
  void UnpackOne(const std::string& folder, const std::string& name, double date,
                 std::span<const std::uint8_t> content);

  TransferLimits limits_;
  std::uint64_t unpacked_ = 0;
  int unnamed_ = 0;
  std::vector<std::string> written_;
};

}  // namespace qep
