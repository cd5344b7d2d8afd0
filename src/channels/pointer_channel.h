// The pointer channel. On the viewing side TMausPut samples the local pointer and, when
// it moved over the console's window, maps it into the partner's screen (scroll position
// and stretching included) and posts the 8-byte position record (code 42, fast code 20).
// On the presenting side TMausGet fetches the newest record (code 46, fast code 21) and
// puts the pointer there, shifted by the left edge of the monitor that holds the
// presenting console, unless remote control is off.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "channels/live_context.h"
#include "channels/thread_komm_basis.h"
#include "platform/services/input_injector.h"

namespace qep {

// Pointer positions beyond this distance from the origin are not applied (no real screen
// is that large, and the sum with the monitor offset stays inside an int).
inline constexpr int kMaxPointerCoordinate = 1 << 20;

MemoryStream MakePositionRecord(Point p);

class TMausPut final : public TThreadKommBasis {
 public:
  // `pointer` reads the local pointer position; it is used on this thread only.
  TMausPut(bool createSuspended, std::unique_ptr<InputInjector> pointer);
  ~TMausPut() override;
  const char* ClassName() const override { return "TMausPut"; }

  void SetContext(TLiveContext* context) { Context = context; }
  void SetPartnerWidth(int width) { PartnerWidth = width; }
  void SetPartnerStripHeight(int height) { PartnerStripHeight = height; }
  std::optional<Point> MapToPartner(int x, int y) const;

 protected:
  void Turn() override;

 private:
  std::atomic<int> PartnerStripHeight{0};
  std::atomic<int> PartnerWidth{0};
  Point LastCursor;
  TLiveContext* Context = nullptr;
  std::unique_ptr<InputInjector> pointer_;
  std::optional<Point> lastRecord_;
};

class TMausGet final : public TThreadKommBasis {
 public:
  TMausGet(bool createSuspended, std::unique_ptr<InputInjector> injector);
  ~TMausGet() override;
  const char* ClassName() const override { return "TMausGet"; }

  void SetContext(TLiveContext* context) { Context = context; }
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // Applies a fetched payload (the turn's second half; tests call it directly).
  void HandleRecord(const MemoryStream& payload);

 protected:
  void Turn() override;

 private:
  std::optional<Point> AppliedPos;  // nothing applied yet
  Point ReceivedPos;
  bool receivedAny_ = false;
  std::atomic<bool> Blocked{false};
  int MonitorLeft = 0;
  TLiveContext* Context = nullptr;
  std::unique_ptr<InputInjector> injector_;
};

}  // namespace qep
