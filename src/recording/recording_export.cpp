/*
 * Exports a recording file into a folder as one numbered PNG per frame and a WAVE file of all its
 * decoded sound. When an ffmpeg executable is found, it also makes a WebM video at one picture a
 * second. The file is loaded with TQepAufz, which keeps whatever frames load from a damaged file,
 * and the frames are walked in order through TFrameSequence. One GsmDecoder decodes each frame's
 * sound and is kept across all frames.
 */
#include "recording/recording_export.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <fstream>

#include "recording/gsm_codec.h"
#include "recording/qep_aufz.h"
#include "support/errors.h"
#include "support/memory_stream.h"

namespace qep {

namespace {

// Writes the low byte first; `bytes` is 2 or 4.
void AppendLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Forces the alpha byte opaque on the 0x00RRGGBB colours.
QImage ImageOf(const StripImage& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.Width(); ++x) row[x] = 0xFF000000u | picture.PixelRgb(x, y);
  }
  return image;
}

}  // namespace

// Writes a 44-byte header followed by the samples. With 8000 samples, the data holds 16000 bytes,
// the RIFF size is 16036, and the byte rate is 16000.
std::string WaveFile(const std::vector<std::int16_t>& pcm, int rate) {
  const auto dataBytes = std::uint32_t(pcm.size() * 2);
  std::string out = "RIFF";
  AppendLE(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  AppendLE(out, 16, 4);
  AppendLE(out, 1, 2);  // PCM
  AppendLE(out, 1, 2);  // mono
  AppendLE(out, std::uint32_t(rate), 4);
  AppendLE(out, std::uint32_t(rate) * 2, 4);
  AppendLE(out, 2, 2);
  AppendLE(out, 16, 2);
  out += "data";
  AppendLE(out, dataBytes, 4);
  // Each sample is cast to uint16 so its two's complement goes out low byte first.
  for (const std::int16_t sample : pcm) AppendLE(out, std::uint16_t(sample), 2);
  return out;
}

// Throws SystemError if the folder cannot be made. Complete is false, and Problem holds the
// detail, when the load stopped early.
RecordingExport ExportRecording(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) throw SystemError("cannot make the folder " + folder.string() + ": " + made.message());
  RecordingExport result;
  TQepAufz store;
  store.SetFileName(file);
  result.Complete = store.LoadFromFile();
  result.Problem = store.LoadDetail();

  std::vector<std::int16_t> sound;
  GsmDecoder decoder;
  TFrameSequence sequence(store);
  const StripImage* shown = nullptr;
  bool missing = false;  // a numbered picture is not there: no video
  for (int k = 0; k < int(store.Frames.size()); ++k) {
    const TBildAndergObj& frame = *store.Frames[std::size_t(k)];
    // Sound is decoded for every frame, whatever happens to its picture, so the audio keeps its
    // full length.
    const std::vector<std::int16_t> pcm = decoder.Decode(frame.AudioData.Bytes());
    sound.insert(sound.end(), pcm.begin(), pcm.end());
    const StripImage* picture = nullptr;
    try {
      picture = sequence.Picture(k);
    } catch (const FormatError&) {
      picture = nullptr;  // counted below
    }
    // A picture that cannot be rebuilt repeats the last good one, so the pictures keep
    // their one-a-second timeline; before the first good one there is nothing to repeat.
    if (picture) {
      shown = picture;
    } else {
      ++result.SkippedPictures;
      if (!shown) {
        // No PNG is written for this number, which leaves a gap in the numbered sequence that the
        // video needs.
        missing = true;
        continue;
      }
    }
    char name[32];
    // Numbers start at 1, so frame 0 is saved as frame_00001.png, which matches the frame_%05d.png
    // pattern given to ffmpeg.
    std::snprintf(name, sizeof name, "frame_%05d.png", k + 1);
    if (!ImageOf(*shown).save(QString::fromStdString((folder / name).string()), "PNG")) {
      throw SystemError("cannot write " + (folder / name).string());
    }
    ++result.Pictures;
  }
  const std::string wave = WaveFile(sound, kGsmSampleRate);
  std::ofstream out(folder / "sound.wav", std::ios::binary | std::ios::trunc);
  out.write(wave.data(), std::streamsize(wave.size()));
  if (!out) throw SystemError("cannot write " + (folder / "sound.wav").string());
  out.close();
  result.SoundSamples = sound.size();

  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  // The video is tried only when ffmpeg exists, at least one picture was written, and the
  // numbering has no gap.
  if (!ffmpeg.isEmpty() && result.Pictures > 0 && !missing) {
    const std::filesystem::path video = folder / "recording.webm";
    // QProcess::execute waits for ffmpeg to exit, and a frame rate of 1 matches one picture per
    // second. Video is set only when the exit status is 0.
    const int status = QProcess::execute(
        ffmpeg, {"-loglevel", "error", "-y", "-framerate", "1", "-i",
                 QString::fromStdString((folder / "frame_%05d.png").string()), "-i",
                 QString::fromStdString((folder / "sound.wav").string()), "-c:v", "libvpx-vp9", "-pix_fmt",
                 "yuv420p", "-c:a", "libopus", QString::fromStdString(video.string())});
    if (status == 0) result.Video = video;
  }
  return result;
}

}  // namespace qep
