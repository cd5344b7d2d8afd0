/*
 * Builds, saves and loads session recordings. RecordFrame turns SourceImage into an 8-bit picture,
 * stores it zlib-compressed either whole or as a difference to PreviousFrame, and attaches
 * PendingAudio. SaveToFile writes the header and every frame record to a ".part" file and then
 * renames it onto FileName. LoadFrom reads them back, checks each length against the bytes left,
 * and records the first problem through Fail. FrameBitmap rebuilds one frame on the picture shown
 * before it, and TFrameSequence keeps that picture between calls.
 */
#include "recording/qep_aufz.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

#include "config/language.h"
#include "screen/diff.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"

namespace qep {

namespace {

// Kind, I and A of a frame record.
constexpr std::size_t kFrameFixedBytes = 9;
// A difference holds at most every byte of the picture once plus a record header for
// every few bytes; anything that inflates to more than this is not a difference of ours.
constexpr std::size_t kDifferenceCeilingFactor = 3;
// The texts of the header are a date and a time.
constexpr std::int32_t kMaxHeaderText = 256;

// Uses POSIX localtime_r. The 19-character result fits the 32-byte buffer.
std::string DefaultClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

// Writes the least significant byte first whatever the host's byte order, so a negative value goes
// out as its two's complement.
void WriteInt32(std::ostream& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  const char bytes[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
  out.write(bytes, 4);
}

// The caller must provide four readable bytes.
std::int32_t Int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
}

// Reads a signed 32-bit length from the file; false at the end of the file or in the
// middle of the four bytes (`cut` tells which).
bool ReadInt32(std::istream& in, std::int32_t& value, bool& cut) {
  std::uint8_t bytes[4];
  in.read(reinterpret_cast<char*>(bytes), 4);
  const std::streamsize got = in.gcount();
  cut = got > 0 && got < 4;
  if (got != 4) return false;
  value = Int32At(bytes);
  return true;
}

// Lengths are stored as signed 32-bit numbers, so larger sizes are refused before any cast could
// turn them negative.
void CheckedInt32(std::size_t size, const char* what) {
  if (size > 0x7FFFFFFFu) throw FormatError(std::string("noint ") + what + " too large for a recording");
}

}  // namespace

// The file header, the info header, the palette, and 600 padded rows of an 800-pixel 8-bit
// picture. Whole frames use this as their inflate limit, and differences use three times it.
std::size_t RecordingBmpSize() {
  return kBmpFileHeaderSize + kBmpInfoHeaderSize + ColourDescriptionSize(PixelFormat::Palette8) +
         RowStride(kRecordingWidth, PixelFormat::Palette8) * kRecordingHeight;
}

// --- TBildAndergObj --------------------------------------------------------------------

std::unique_ptr<MemoryStream> TBildAndergObj::Serialize() const {
  CheckedInt32(ImageData.Size(), "picture data");
  CheckedInt32(AudioData.Size(), "sound data");
  auto out = std::make_unique<MemoryStream>();
  // Reserves the exact record size, which is the 9 fixed bytes plus both payloads.
  out->Reserve(kFrameFixedBytes + ImageData.Size() + AudioData.Size());
  out->Write(&Kind, 1);
  out->WriteInt32LE(static_cast<std::int32_t>(ImageData.Size()));
  out->Write(ImageData.Data(), ImageData.Size());
  out->WriteInt32LE(static_cast<std::int32_t>(AudioData.Size()));
  out->Write(AudioData.Data(), AudioData.Size());
  return out;
}

std::unique_ptr<TBildAndergObj> TBildAndergObj::Parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFrameFixedBytes) throw FormatError("noint frame record shorter than its fixed fields");
  auto frame = std::make_unique<TBildAndergObj>();
  frame->Kind = bytes[0];
  const std::int32_t imageLength = Int32At(bytes.data() + 1);
  if (imageLength < 0 || std::size_t(imageLength) > bytes.size() - kFrameFixedBytes) {
    throw FormatError("noint picture length " + std::to_string(imageLength) + " points past the frame record");
  }
  const std::size_t afterImage = 5 + std::size_t(imageLength);
  const std::int32_t audioLength = Int32At(bytes.data() + afterImage);
  // A sound length of 0 or less means no sound; then nothing may follow.
  const std::size_t audioBytes = audioLength > 0 ? std::size_t(audioLength) : 0;
  const std::size_t rest = bytes.size() - afterImage - 4;
  // The sound must fill the rest exactly, so both extra and missing bytes are refused.
  if (audioBytes != rest) {
    throw FormatError("noint sound length " + std::to_string(audioLength) + " disagrees with the frame record (" +
                      std::to_string(rest) + " bytes left)");
  }
  frame->ImageData.Assign(bytes.subspan(5, std::size_t(imageLength)));
  frame->AudioData.Assign(bytes.subspan(afterImage + 4, audioBytes));
  return frame;
}

// --- TQepAufz --------------------------------------------------------------------------

TQepAufz::TQepAufz() : Clock(DefaultClock) {}
TQepAufz::~TQepAufz() = default;

// The picture comes from the scaled SourceImage, a repeat of the previous frame, or a new blank
// strip before the first frame.
void TQepAufz::RecordFrame() {
  if (!SourceImage.Empty()) {
    ScaledFrame = ScaleTent(SourceImage, kRecordingWidth, kRecordingHeight);
    ConvertXrgb32(ScaledFrame.Pixels.data(), kRecordingWidth, kRecordingHeight, std::size_t(kRecordingWidth) * 4,
                  PixelFormat::Palette8, CurrentFrame);
  } else if (FrameCount > 0) {
    CurrentFrame = PreviousFrame;
  } else {
    CurrentFrame = StripImage(kRecordingWidth, kRecordingHeight, PixelFormat::Palette8);
  }

  auto frame = std::make_unique<TBildAndergObj>();
  // The whole picture is compressed first, and its size is the bar that a difference has to beat.
  std::vector<std::uint8_t> whole = ZlibCompress(CurrentFrame.Bmp(), -1);
  frame->Kind = kFrameWhole;
  if (FrameCount > 0) {
    // Differences start with the second frame, because only then does PreviousFrame hold a
    // recorded picture.
    const std::unique_ptr<MemoryStream> records = DiffStrips(PreviousFrame, CurrentFrame);
    // Only a difference that is strictly smaller is worth its dependence on the picture before.
    std::optional<std::vector<std::uint8_t>> difference =
        whole.empty() ? std::nullopt : ZlibCompressAtMost({records->Bytes()}, -1, whole.size() - 1);
    if (difference) {
      frame->Kind = kFrameDifference;
      whole = std::move(*difference);
    }
  }
  frame->ImageData.Assign(whole);

  // Joins all chunks in arrival order, then clears them so each chunk goes with exactly one frame.
  for (const std::unique_ptr<MemoryStream>& chunk : PendingAudio) frame->AudioData.Write(chunk->Data(), chunk->Size());
  PendingAudio.clear();

  // The file stores texts in code page 1252. StartedAt is set only once, and EndedAt moves with
  // every frame.
  const std::string now = Utf8ToCp1252(Clock());
  if (StartedAt.empty()) StartedAt = now;
  EndedAt = now;
  Frames.push_back(std::move(frame));
  // Updated only after the frame is stored, so the next difference is taken against this picture.
  PreviousFrame = CurrentFrame;
  ++FrameCount;
}

// Until the rename succeeds, only the ".part" file is written.
void TQepAufz::SaveToFile() {
  std::filesystem::path partial = FileName;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw SystemError("noint recording file " + partial.string() + " cannot be created");
    MemoryStream header;
    header.WriteInt32LE(kDodaVersion);
    WriteLenString(StartedAt, header);
    WriteLenString(EndedAt, header);
    out.write(reinterpret_cast<const char*>(header.Data()), std::streamsize(header.Size()));
    for (const std::unique_ptr<TBildAndergObj>& frame : Frames) {
      const std::unique_ptr<MemoryStream> bytes = frame->Serialize();
      // Each record is preceded by R, its size, which is checked to fit 32 bits.
      CheckedInt32(bytes->Size(), "frame record");
      WriteInt32(out, static_cast<std::int32_t>(bytes->Size()));
      out.write(reinterpret_cast<const char*>(bytes->Data()), std::streamsize(bytes->Size()));
    }
    // A single stream check after flushing covers all writes, and on failure the partial file is
    // removed before the throw.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      throw SystemError("noint recording file " + FileName.string() + " could not be written completely");
    }
  }
  std::error_code failure;
  // The error-code overload lets a failed rename clean up the ".part" file before raising
  // SystemError.
  std::filesystem::rename(partial, FileName, failure);
  if (failure) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw SystemError("noint recording file " + FileName.string() + " cannot be replaced: " + failure.message());
  }
}

// Returns false so that callers can write return Fail(...). Frames parsed before the problem are
// kept.
bool TQepAufz::Fail(DodaLoadProblem problem, std::string detail) {
  loadProblem_ = problem;
  loadDetail_ = std::move(detail);
  return false;
}

// The size from the file system is the bound for every length check in LoadFrom.
bool TQepAufz::LoadFromFile() {
  Frames.clear();
  loadProblem_ = DodaLoadProblem::None;
  loadDetail_.clear();
  std::ifstream in(FileName, std::ios::binary);
  std::error_code sizeFailure;
  const std::uintmax_t fileSize = std::filesystem::file_size(FileName, sizeFailure);
  if (!in || sizeFailure) return Fail(DodaLoadProblem::Unreadable, "cannot read " + FileName.string());
  return LoadFrom(in, fileSize);
}

// Resets the state again because tests and other callers may start here directly.
bool TQepAufz::LoadFrom(std::istream& in, std::uintmax_t fileSize) {
  Frames.clear();
  loadProblem_ = DodaLoadProblem::None;
  loadDetail_.clear();

  std::int32_t version = 0;
  bool cut = false;
  // If fewer than four bytes can be read, version stays 0, and the detail reports "version 0".
  if (!ReadInt32(in, version, cut) || version != kDodaVersion) {
    ShowMessageBox(LookupText("GlMessBox104"), LookupText("GlMessBox112"), MessageBoxIcon::Information);
    return Fail(DodaLoadProblem::WrongVersion, "version " + std::to_string(version));
  }
  // Counts the bytes used, independently of the stream, so that every length is compared with what
  // remains.
  std::uintmax_t position = 4;
  for (std::string* text : {&StartedAt, &EndedAt}) {
    std::int32_t length = 0;
    if (!ReadInt32(in, length, cut) || length < 0 || length > kMaxHeaderText ||
        std::uintmax_t(length) > fileSize - std::min(fileSize, position + 4)) {
      return Fail(DodaLoadProblem::BadHeader, "date text of length " + std::to_string(length) + " at offset " +
                                                  std::to_string(position));
    }
    // Allocates only after the length has passed both checks.
    text->assign(std::size_t(length), '\0');
    in.read(text->data(), length);
    if (in.gcount() != length) return Fail(DodaLoadProblem::BadHeader, "file ends inside a date text");
    position += 4 + std::uintmax_t(length);
  }

  std::vector<std::uint8_t> record;
  // Stops at the first problem, so the frames before it stay loaded.
  while (position < fileSize) {
    std::int32_t length = 0;
    if (!ReadInt32(in, length, cut)) {
      return Fail(DodaLoadProblem::TruncatedFrame, "file ends inside the length of frame " +
                                                       std::to_string(Frames.size() + 1));
    }
    const std::uintmax_t left = fileSize - std::min(fileSize, position + 4);
    if (length < std::int32_t(kFrameFixedBytes)) {
      return Fail(DodaLoadProblem::BadFrame, "frame " + std::to_string(Frames.size() + 1) + " has the length " +
                                                 std::to_string(length));
    }
    // Refused before the resize, so an absurd R never allocates.
    if (std::uintmax_t(length) > left) {
      return Fail(DodaLoadProblem::TruncatedFrame, "frame " + std::to_string(Frames.size() + 1) + " claims " +
                                                       std::to_string(length) + " bytes, the file holds " +
                                                       std::to_string(left) + " more");
    }
    record.resize(std::size_t(length));
    in.read(reinterpret_cast<char*>(record.data()), length);
    if (in.gcount() != length) {
      return Fail(DodaLoadProblem::TruncatedFrame, "file ends inside frame " + std::to_string(Frames.size() + 1));
    }
    try {
      // A FormatError from Parse becomes BadFrame, with the frame counted from 1.
      Frames.push_back(TBildAndergObj::Parse(record));
    } catch (const FormatError& failure) {
      return Fail(DodaLoadProblem::BadFrame, "frame " + std::to_string(Frames.size() + 1) + ": " + failure.what());
    }
    position += 4 + std::uintmax_t(length);
  }
  return true;
}

// Returns null for an index out of range or an unknown Kind. The sound is stored before any throw,
// so a damaged picture still gives its sound.
std::unique_ptr<StripImage> TQepAufz::FrameBitmap(int k, const StripImage* shown) {
  if (k < 0 || std::size_t(k) >= Frames.size()) return nullptr;
  const TBildAndergObj& frame = *Frames[std::size_t(k)];
  if (frame.AudioData.Size() > 0) PlaybackAudio.Assign(frame.AudioData.Bytes());
  const std::size_t bmpSize = RecordingBmpSize();
  std::vector<std::uint8_t> bmp;
  if (frame.Kind == kFrameWhole) {
    bmp = ZlibInflate(frame.ImageData.Bytes(), bmpSize);
  } else if (frame.Kind == kFrameDifference) {
    if (shown == nullptr || shown->Empty()) {
      throw FormatError("noint difference frame " + std::to_string(k) + " without a picture before it");
    }
    TDiff diff;
    // The difference is applied to the BMP bytes of the picture being shown.
    diff.OldData.Assign(shown->Bmp());
    diff.DiffData.Assign(ZlibInflate(frame.ImageData.Bytes(), kDifferenceCeilingFactor * bmpSize));
    diff.Apply();
    bmp = diff.NewData.Release();
  } else {
    return nullptr;
  }
  auto picture = std::make_unique<StripImage>(StripImage::FromBmp(std::move(bmp)));
  // A BMP file can be valid and still be refused when its size or format differs from the
  // recording's.
  if (picture->Width() != kRecordingWidth || picture->Height() != kRecordingHeight ||
      picture->Format() != PixelFormat::Palette8) {
    throw FormatError("noint frame " + std::to_string(k) + " is not an 800 by 600 picture of 256 colours");
  }
  return picture;
}

// Forgets the shown picture and the wait for a whole frame.
void TFrameSequence::Restart() {
  shown_.reset();
  needWhole_ = false;
}

const StripImage* TFrameSequence::Picture(int k) {
  if (k < 0 || std::size_t(k) >= store_.Frames.size()) return nullptr;
  const TBildAndergObj& frame = *store_.Frames[std::size_t(k)];
  // While waiting for a whole frame, a difference gives no picture, but its sound still reaches
  // PlaybackAudio.
  if (needWhole_ && frame.Kind == kFrameDifference) {
    if (frame.AudioData.Size() > 0) store_.PlaybackAudio.Assign(frame.AudioData.Bytes());
    return nullptr;
  }
  std::unique_ptr<StripImage> picture;
  try {
    picture = store_.FrameBitmap(k, shown_.get());
  } catch (const FormatError&) {
    // Set before rethrowing, so that later differences are not applied to an outdated picture.
    needWhole_ = true;
    throw;
  }
  // An unknown Kind leaves both the shown picture and the wait unchanged.
  if (!picture) return nullptr;
  needWhole_ = false;
  shown_ = std::move(picture);
  return shown_.get();
}

// Converts the stored code page 1252 texts back to UTF-8.
std::string TQepAufz::StartedAtText() const { return Cp1252ToUtf8(StartedAt); }
std::string TQepAufz::EndedAtText() const { return Cp1252ToUtf8(EndedAt); }

}  // namespace qep
