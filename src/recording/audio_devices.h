// The sound devices of recording and playback, through Qt Multimedia (which talks to the
// desktop's sound server), with the GSM 6.10 codec of the recordings in between.
//
// TAudioIn captures 16-bit mono PCM at 8000 samples per second from the default input,
// cuts it into buffers of the set size, and for each buffer reports the level (peak of
// the left and right channel, the same for mono) and then the GSM blocks the buffer
// completed. Both signals arrive on the thread that owns the object (the UI thread).
// TAudioOut decodes GSM blocks and queues the PCM on the default output; Play returns at
// once and the sound plays on its own.
//
// Neither raises when there is no device: Start and Play say false, and the reason is
// logged once per object.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "recording/gsm_codec.h"

class QAudioSink;
class QAudioSource;
class QIODevice;
class QTimer;

namespace qep {

inline constexpr int kPcmBytesPerSecond = kGsmSampleRate * 2;

class TAudioIn : public QObject {
  Q_OBJECT

 public:
  explicit TAudioIn(QObject* parent = nullptr);
  ~TAudioIn() override;

  // Starts capturing with buffers of `bufferBytes` bytes of PCM. False when there is no
  // input device or it would not start; nothing is reported then.
  bool Start(int bufferBytes);
  // Stops capturing; samples of an unfinished buffer are still reported.
  void Stop();
  bool Running() const { return source_ != nullptr; }
  int BufferBytes() const { return bufferBytes_; }
  // Feeds PCM as the device would (the device's own path and tests).
  void TakePcm(const QByteArray& pcm);

 signals:
  // The level meter, after each buffer: peak absolute sample of each channel, 16-bit scale.
  void DataChanged(int left, int right);
  // The GSM blocks (WAVE format 49) that the buffer completed; may be empty.
  void AudioRecorded(const QByteArray& gsm);

 private:
  void ReadDevice();
  void ProcessBuffer(std::span<const std::int16_t> samples);

  QAudioSource* source_ = nullptr;
  QPointer<QIODevice> io_;
  int bufferBytes_ = kPcmBytesPerSecond / 8;
  QByteArray pending_;
  GsmEncoder encoder_;
  bool failureLogged_ = false;
};

class TAudioOut : public QObject {
  Q_OBJECT

 public:
  explicit TAudioOut(QObject* parent = nullptr);
  ~TAudioOut() override;

  // Decodes the whole GSM blocks and queues their sound. False when no output device
  // could be opened (the sound is dropped).
  bool Play(std::span<const std::uint8_t> gsm);
  // Drops what is queued and closes the device.
  void Stop();
  bool Open() const { return sink_ != nullptr; }
  // PCM bytes handed to the device so far.
  qint64 BytesPlayed() const { return written_; }

 private:
  bool OpenDevice();
  void Feed();

  QAudioSink* sink_ = nullptr;
  QPointer<QIODevice> io_;
  QTimer* feeder_ = nullptr;
  QByteArray queued_;
  GsmDecoder decoder_;
  qint64 written_ = 0;
  bool failureLogged_ = false;
};

}  // namespace qep
