// TQepAufz, the recorder and player store of session recordings, and TBildAndergObj, one
// recorded picture with the sound that came with it.
//
// The recorder turns one picture a second (SourceImage, handed in by its owner) into the
// recording's 800 by 600 picture at 8 bits per pixel and keeps it either whole (Kind 2)
// or as the strip difference to the previous picture (Kind 1), whichever compresses
// smaller; the sound chunks collected since the previous picture go with it. Frames are
// kept compressed, so an hour of recording costs megabytes, not gigabytes.
//
// The recording file (".doda"), all integers 32-bit little-endian, texts length-prefixed
// in code page 1252: the version 299001, StartedAt, EndedAt, then frame records until the
// end of the file: R (bytes that follow), Kind, I, I bytes of zlib picture data, A, A
// bytes of GSM 6.10 sound (WAVE format 49). Kind 2 inflates to the BMP file of the
// picture, Kind 1 to the difference records that turn the previous picture's BMP file
// into this one's.
//
// Loading checks every length against what the file still holds before it reads or
// allocates; a damaged file loads the frames before the damage and tells what was wrong.
// Rebuilding a picture checks the inflated size, the difference records and the BMP file.
// No Qt here: the store is tested without a display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recording/picture_scale.h"
#include "screen/strip_image.h"
#include "support/memory_stream.h"

namespace qep {

inline constexpr std::int32_t kDodaVersion = 299001;
inline constexpr int kRecordingWidth = 800;
inline constexpr int kRecordingHeight = 600;
inline constexpr std::uint8_t kFrameDifference = 1;
inline constexpr std::uint8_t kFrameWhole = 2;
// Size of the BMP file of one recorded picture.
std::size_t RecordingBmpSize();

class TBildAndergObj {
 public:
  std::uint8_t Kind = kFrameWhole;
  MemoryStream ImageData;
  MemoryStream AudioData;

  // The frame record without its leading R: Kind, I, picture data, A, sound data.
  std::unique_ptr<MemoryStream> Serialize() const;
  // Builds a frame from such bytes. Raises FormatError when a length is negative, runs
  // past the bytes, or leaves bytes over.
  static std::unique_ptr<TBildAndergObj> Parse(std::span<const std::uint8_t> bytes);
};

// Why a load stopped.
enum class DodaLoadProblem {
  None,
  Unreadable,     // missing or unreadable file
  WrongVersion,   // the first four bytes are not 299001
  BadHeader,      // the texts after the version are cut or absurd
  TruncatedFrame, // the file ends inside a frame record
  BadFrame,       // a frame record whose lengths do not add up
};

class TQepAufz {
 public:
  TQepAufz();
  ~TQepAufz();
  TQepAufz(const TQepAufz&) = delete;
  TQepAufz& operator=(const TQepAufz&) = delete;

  void SetFileName(const std::filesystem::path& path) { FileName = path; }
  // Appends one frame made of SourceImage and PendingAudio. An empty SourceImage repeats
  // the previous picture (black before the first).
  void RecordFrame();
  // Writes the recording file at FileName, replacing an existing file only once the new
  // one is complete. Raises SystemError when the file cannot be written.
  void SaveToFile();
  // Empties Frames and reads FileName. True when the whole file was read; otherwise the
  // frames before the problem stay and LoadProblem()/LoadDetail() tell what it was. A
  // wrong version shows the GlMessBox112 message.
  bool LoadFromFile();
  // The same from a stream holding `size` bytes of a recording file (the loader's core).
  bool LoadFrom(std::istream& in, std::uintmax_t size);
  DodaLoadProblem LoadProblem() const { return loadProblem_; }
  const std::string& LoadDetail() const { return loadDetail_; }

  // The picture of frame k, rebuilt on `shown` (the 8-bit picture on display, needed for
  // a difference; may be null before the first), or null for a frame of another kind. The
  // frame's sound goes into PlaybackAudio. Raises FormatError for damaged picture data.
  std::unique_ptr<StripImage> FrameBitmap(int k, const StripImage* shown);

  std::string StartedAtText() const;  // UTF-8
  std::string EndedAtText() const;

  // The current local date and time as the user writes it (UTF-8); the owner sets it to
  // the regional format, the default is "dd.mm.yyyy hh:mm:ss".
  std::function<std::string()> Clock;

  XrgbPicture ScaledFrame;
  XrgbPicture SourceImage;
  StripImage PreviousFrame;
  StripImage CurrentFrame;
  std::vector<std::unique_ptr<TBildAndergObj>> Frames;
  std::filesystem::path FileName;
  std::string StartedAt;  // code page 1252
  std::string EndedAt;
  std::int32_t FrameCount = 0;
  std::vector<std::unique_ptr<MemoryStream>> PendingAudio;
  MemoryStream PlaybackAudio;

 private:
  bool Fail(DodaLoadProblem problem, std::string detail);

  DodaLoadProblem loadProblem_ = DodaLoadProblem::None;
  std::string loadDetail_;
};

// Rebuilds a store's pictures in recording order, as playback and export walk them. A
// picture that cannot be rebuilt is refused, and the differences after it have no picture
// to apply to: they are passed over (their sound still counts) until the next whole one.
class TFrameSequence {
 public:
  explicit TFrameSequence(TQepAufz& store) : store_(store) {}
  // Starts again before frame 0.
  void Restart();
  // The picture of frame k, built on the one before (null when the frame gives none; the
  // shown picture then stays). The frame's sound goes into the store's PlaybackAudio.
  // Raises FormatError for damaged picture data.
  const StripImage* Picture(int k);
  const StripImage* Shown() const { return shown_.get(); }

 private:
  TQepAufz& store_;
  std::unique_ptr<StripImage> shown_;
  bool needWhole_ = false;
};

}  // namespace qep
