// The cursor-shape channel. The screen copy does not hold the pointer's cursor, so the
// presenting side's TMausInfoPut watches it and posts its position (an 8-byte record) on
// every move and, after a change of shape, also the hot spot and a small picture of the
// shape (code 61, fast code 32). On the viewing side TMausInfoGet (code 62, fast code 33)
// keeps the cursor layer of the partner view at the reported place, hot spot included.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "channels/live_context.h"
#include "channels/thread_komm_basis.h"
#include "platform/services/cursor_source.h"

namespace qep {

class TMausInfoPut final : public TThreadKommBasis {
 public:
  // `cursor` is read on this thread only.
  TMausInfoPut(bool createSuspended, std::unique_ptr<CursorSource> cursor);
  ~TMausInfoPut() override;
  const char* ClassName() const override { return "TMausInfoPut"; }

  void SetContext(TLiveContext* context) { Context = context; }
  // Reads the cursor; false when it is not showing or cannot be read.
  bool CaptureCursor();
  // The record the turn would send now, or nothing when neither position nor shape
  // changed (the turn's steps 2 to 4).
  std::optional<MemoryStream> NextRecord();

 protected:
  void Turn() override;

 private:
  Point LastSentPos;
  Point CursorPos;
  Point HotSpot;
  std::vector<std::uint8_t> CursorImage;  // BMP file of the current shape
  std::optional<std::uint64_t> DrawnCursor;
  std::uint64_t CurrentCursor = 0;
  bool NewShape = false;
  int MonitorLeft = 0;
  TLiveContext* Context = nullptr;
  std::unique_ptr<CursorSource> cursor_;
};

class TMausInfoGet final : public TThreadKommBasis {
 public:
  explicit TMausInfoGet(bool createSuspended);
  ~TMausInfoGet() override;
  const char* ClassName() const override { return "TMausInfoGet"; }

  void SetDirectMode(bool direct) { DirectMode = direct; }
  void SetViewer(PartnerViewTarget* viewer) { Viewer = viewer; }
  // Reads a cursor record and moves or reshapes the cursor layer. Any thread.
  void ApplyCursorRecord(const MemoryStream& payload);

  struct LayerState {
    bool hasShape = false;
    int width = 0, height = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
  };
  LayerState Layer() const;

 protected:
  void Turn() override;

 private:
  mutable std::mutex mutex_;
  std::optional<ArgbPicture> ShapeImage;
  Point HotSpot;
  LayerState layer_;
  std::atomic<PartnerViewTarget*> Viewer{nullptr};
  std::atomic<bool> DirectMode{false};
};

}  // namespace qep
