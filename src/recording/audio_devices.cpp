/*
 * TAudioIn opens a Qt audio source on the default input and gathers PCM in pending_ until a whole
 * buffer is present. For each buffer it emits the peak level and then the GSM bytes from its
 * encoder. TAudioOut opens a sink on the first Play, decodes GSM into its queue, and feeds the
 * sink from a timer whenever the sink has free space. Both use the 8000 Hz mono Int16 format from
 * PcmFormat and log a device failure only once per object.
 */
#include "recording/audio_devices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "recording/sound_gate.h"
#include "recording/recording_log.h"
#include "support/log.h"

namespace qep {

namespace {

QAudioFormat PcmFormat() {
  QAudioFormat format;
  format.setSampleRate(kGsmSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

// Half a second of sound is kept in the output device; the rest waits in our queue.
constexpr int kSinkBufferBytes = kPcmBytesPerSecond / 2;
// At 16000 PCM bytes per second, a 40 ms tick drains about 640 bytes, well within the 8000-byte
// sink buffer.
constexpr int kFeedIntervalMs = 40;

}  // namespace

// --- TAudioIn --------------------------------------------------------------------------

TAudioIn::TAudioIn(QObject* parent) : QObject(parent) {}
TAudioIn::~TAudioIn() { Stop(); }

bool TAudioIn::Start(int bufferBytes) {
  Stop();
  // The size is rounded down to even so a buffer holds whole samples, with 2 as the floor: 1001
  // becomes 1000 and 1 becomes 2.
  bufferBytes_ = std::max(2, bufferBytes & ~1);
  // Resetting the encoder keeps samples left from an earlier run out of the new stream.
  encoder_.Reset();
  pending_.clear();
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  // Stop removes the half-made source; failureLogged_ is never reset, so later failures are not
  // logged.
  const auto fail = [this](const std::string& reason) {
    if (!failureLogged_) LogWarning(logcat::kRecording, "no sound input: " + reason);
    failureLogged_ = true;
    Stop();
    return false;
  };
  if (device.isNull()) return fail("no input device");
  source_ = new QAudioSource(device, PcmFormat(), this);
  // The buffer size is set before start(), when the source applies it.
  source_->setBufferSize(bufferBytes_);
  io_ = source_->start();
  if (io_ == nullptr || source_->error() != QAudio::NoError) {
    return fail("the input device " + device.description().toStdString() + " would not start");
  }
  connect(io_, &QIODevice::readyRead, this, &TAudioIn::ReadDevice);
  return true;
}

void TAudioIn::Stop() {
  if (source_ != nullptr) {
    if (io_ != nullptr) {
      // Disconnecting first keeps readyRead from calling TakePcm again while the last bytes are
      // drained.
      disconnect(io_, nullptr, this, nullptr);
      TakePcm(io_->readAll());
    }
    source_->stop();
    delete source_;  // owned here; deleting it also ends its device
    source_ = nullptr;
  }
  // The samples of an unfinished buffer are reported as a buffer of their own.
  if (pending_.size() >= 2) {
    // With an odd byte count the last byte is dropped: 5 bytes give 2 samples.
    const QByteArray last = pending_;
    pending_.clear();
    std::vector<std::int16_t> samples(std::size_t(last.size()) / 2);
    std::memcpy(samples.data(), last.constData(), samples.size() * 2);
    ProcessBuffer(samples);
  }
  pending_.clear();
}

void TAudioIn::ReadDevice() {
  if (io_ != nullptr) TakePcm(io_->readAll());
}

void TAudioIn::TakePcm(const QByteArray& pcm) {
  pending_.append(pcm);
  qsizetype used = 0;
  std::vector<std::int16_t> samples(std::size_t(bufferBytes_) / 2);
  // Example: with bufferBytes 2000 and 4500 pending, two buffers are processed and 500 bytes are
  // kept.
  while (pending_.size() - used >= bufferBytes_) {
    std::memcpy(samples.data(), pending_.constData() + used, samples.size() * 2);
    ProcessBuffer(samples);
    used += bufferBytes_;
  }
  pending_.remove(0, used);
}

void TAudioIn::ProcessBuffer(std::span<const std::int16_t> samples) {
  const int peak = PeakLevel(samples);
  // The input is mono, so the same peak is reported for both channels.
  emit DataChanged(peak, peak);
  std::vector<std::uint8_t> gsm;
  // A buffer shorter than one GSM block can produce no bytes, and AudioRecorded is then emitted
  // with an empty array.
  encoder_.Encode(samples, gsm);
  emit AudioRecorded(QByteArray(reinterpret_cast<const char*>(gsm.data()), qsizetype(gsm.size())));
}

// --- TAudioOut -------------------------------------------------------------------------

TAudioOut::TAudioOut(QObject* parent) : QObject(parent) {
  feeder_ = new QTimer(this);
  feeder_->setInterval(kFeedIntervalMs);
  connect(feeder_, &QTimer::timeout, this, &TAudioOut::Feed);
}

TAudioOut::~TAudioOut() { Stop(); }

bool TAudioOut::OpenDevice() {
  // An open sink is reused, so only the first Play opens the device.
  if (sink_ != nullptr) return true;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  const auto fail = [this](const std::string& reason) {
    if (!failureLogged_) LogWarning(logcat::kRecording, "no sound output: " + reason);
    failureLogged_ = true;
    Stop();
    return false;
  };
  if (device.isNull()) return fail("no output device");
  sink_ = new QAudioSink(device, PcmFormat(), this);
  sink_->setBufferSize(kSinkBufferBytes);
  io_ = sink_->start();
  if (io_ == nullptr || sink_->error() != QAudio::NoError) {
    return fail("the output device " + device.description().toStdString() + " would not start");
  }
  return true;
}

bool TAudioOut::Play(std::span<const std::uint8_t> gsm) {
  if (!OpenDevice()) return false;
  const std::vector<std::int16_t> pcm = decoder_.Decode(gsm);
  queued_.append(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2));
  Feed();
  return true;
}

void TAudioOut::Feed() {
  if (sink_ == nullptr || io_ == nullptr) return;
  const qsizetype room = std::min<qsizetype>(queued_.size(), sink_->bytesFree());
  if (room > 0) {
    // An even count is requested so whole samples are offered to the device.
    const qint64 took = io_->write(queued_.constData(), room & ~qsizetype(1));
    if (took > 0) {
      queued_.remove(0, qsizetype(took));
      written_ += took;
    }
  }
  // The timer runs only while data is waiting; Play calls Feed directly, so the first chunk does
  // not wait for a tick.
  if (queued_.isEmpty()) {
    feeder_->stop();
  } else if (!feeder_->isActive()) {
    feeder_->start();
  }
}

void TAudioOut::Stop() {
  // written_ is kept across Stop, so BytesPlayed counts every byte written over the object's life.
  feeder_->stop();
  queued_.clear();
  if (sink_ != nullptr) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
}

}  // namespace qep
