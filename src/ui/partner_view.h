// TPartnerView: the partner screen view of the viewing side, bound to the main window's
// scroll box `scbSchirm` and image `img32ViewerSchrm`. It keeps the viewer bitmap into
// which the screen-part receiver paints strips, the cursor layer that shows the partner's
// cursor at its hot spot, and the 1:1 or stretched display (btSkalierenClick) with edge
// scrolling. It turns the view's button events into click codes and, while this console
// views a live session, every key event of the window into key records; and it publishes
// the view's geometry for the pointer sender.
//
// The receivers call PaintStrip, SetCursorShape and MoveCursorLayer from their threads:
// the picture is converted there and handed to the UI thread without waiting, so no
// worker ever blocks on the UI thread and shutting down cannot deadlock.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>

#include "channels/live_context.h"
#include "channels/live_queues.h"
#include "platform/services/keyboard_state.h"
#include "ui/viewer_scaling.h"

class QLabel;
class QScrollArea;
class QTimer;
class QWidget;

namespace qep {

class TPartnerView : public QObject, public PartnerViewTarget, public ViewerScaling {
  Q_OBJECT

 public:
  // `keysActive` tells whether key events are to be recorded now (live and viewing).
  TPartnerView(QWidget* mainWindow, QScrollArea* scroll, QLabel* image, TLiveContext& context, TLineQueue& clicks,
               TLineQueue& keys, std::unique_ptr<KeyboardState> keyboard, std::function<bool()> keysActive);
  ~TPartnerView() override;
  // The channels (and the context they own) are about to go before this view does.
  void ForgetContext();

  // PartnerViewTarget (any thread)
  void PaintStrip(int strip, int top, const StripImage& image) override;
  void SetCursorShape(const ArgbPicture& picture) override;
  void MoveCursorLayer(double left, double top, double right, double bottom) override;

  // Toggles between 1:1 in the scroll box and stretched to the view. In a window with a
  // frame, scaling gives the window the picture's proportions (FitWindowToScaledImage) and
  // 1:1 sizes it to the picture when the picture fits the screen (no strip around it).
  void btSkalierenClick(bool fromButton) override;
  void FitWindowToScaledImage();
  bool PictureFitsWindow() const override;
  bool Scaled() const override { return scaled_; }
  bool ScalingOffByUser() const override { return scalingOffByUser_; }
  void PrepareBitmap(int width, int height) override;
  void KeepOnScreen() override;

  // Test hooks (UI thread): the viewer bitmap as painted, and the cursor layer's place
  // and picture in picture coordinates.
  QImage ViewerBitmap() const { return bitmap_; }
  QRectF CursorLayerRect() const { return layerRect_; }
  bool CursorLayerShown() const;
  // Publishes the view's geometry now (also done by a timer).
  void PublishGeometry();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class WindowFit { None, Scaled, Picture };
  void DrawStrip(int top, const QImage& strip);
  void PlaceLayer();
  void FitImage();
  void FitWindowToPicture();
  QSize FrameExtra() const;
  bool Framed() const;
  bool ApplyScaledFit();
  bool ApplyPictureFit();
  void HoldFit(WindowFit fit);
  void CheckHeldFit();
  void EdgeScroll(int x, int y);
  bool HandleKey(QEvent* event, bool down);

  QPointer<QWidget> window_;
  QPointer<QScrollArea> scroll_;
  QPointer<QLabel> image_;
  QLabel* layer_ = nullptr;
  TLiveContext& context_;
  bool contextGone_ = false;
  TLineQueue& clicks_;
  TLineQueue& keys_;
  std::unique_ptr<KeyboardState> keyboard_;
  std::function<bool()> keysActive_;
  QTimer* geometryTimer_ = nullptr;
  QImage bitmap_;
  QImage layerPicture_;
  QRectF layerRect_;
  bool scaled_ = false;
  bool scalingOffByUser_ = false;
  // The last fit, held against the window manager for a moment after it was asked for.
  static constexpr int kHoldFitMs = 2000, kMaxFitCorrections = 4;
  QTimer* holdTimer_ = nullptr;
  WindowFit heldFit_ = WindowFit::None;
  int fitCorrections_ = 0;
  bool correcting_ = false;
};

// The picture of a strip as 32-bit RGB.
QImage StripToImage(const StripImage& strip);

}  // namespace qep
