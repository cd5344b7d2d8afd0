#include "platform/x11/x11_screen_changes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "platform/x11/x11_display.h"
#include "support/errors.h"

namespace qep {

namespace {

class X11ScreenChanges final : public ScreenChangeSource {
 public:
  explicit X11ScreenChanges(const std::string& display) : conn_(display) {
    int error = 0;
    if (!XDamageQueryExtension(conn_.get(), &damageEvent_, &error)) {
      throw SystemError("the X server offers no DAMAGE extension to report screen changes");
    }
    int major = 1, minor = 1;
    XDamageQueryVersion(conn_.get(), &major, &minor);
    damage_ = XDamageCreate(conn_.get(), conn_.Root(), XDamageReportNonEmpty);
    XFlush(conn_.get());
  }

  ~X11ScreenChanges() override {
    if (damage_ != 0) XDamageDestroy(conn_.get(), damage_);
    XFlush(conn_.get());
  }

  bool TakeChanged() override {
    Display* d = conn_.get();
    bool changed = false;
    // Only damage events are selected on this connection; anything else is read and dropped.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == damageEvent_ + XDamageNotify) changed = true;
    }
    if (changed) {
      // Emptying the damage re-arms the report: the next drawing sends a new event. The
      // round trip makes sure it is empty before the caller captures, so drawing that
      // follows the capture is reported, not emptied away with the old damage.
      XDamageSubtract(d, damage_, 0, 0);
      XSync(d, False);
    }
    return changed;
  }

 private:
  x11::Connection conn_;
  int damageEvent_ = 0;
  Damage damage_ = 0;
};

}  // namespace

std::unique_ptr<ScreenChangeSource> MakeX11ScreenChangeSource(const std::string& display) {
  return std::make_unique<X11ScreenChanges>(display);
}

}  // namespace qep
