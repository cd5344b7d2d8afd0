// Exports a recording file for people without the console: every picture as a PNG file
// (frame_00001.png, ...), the sound of the whole recording as a standard WAVE file (PCM,
// 8000 Hz, mono, 16-bit), and, when ffmpeg is on the PATH, a video of both
// (recording.webm, one picture a second). Damaged pictures are skipped as in playback;
// a damaged file exports what is before the damage.
#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

namespace qep {

struct RecordingExport {
  int Pictures = 0;         // PNG files written, one a frame (a damaged one repeats the last good picture)
  int SkippedPictures = 0;  // frames whose own picture could not be rebuilt
  std::size_t SoundSamples = 0;
  bool Complete = false;    // the whole file was read
  std::string Problem;      // what was wrong with the file, if anything
  std::filesystem::path Video;  // empty without ffmpeg
};

// Raises SystemError when the folder cannot be made or a file cannot be written.
RecordingExport ExportRecording(const std::filesystem::path& file, const std::filesystem::path& folder);

// The bytes of a WAVE file holding 16-bit mono PCM at the given rate.
std::string WaveFile(const std::vector<std::int16_t>& pcm, int rate);

}  // namespace qep
