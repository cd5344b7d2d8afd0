// How the relay transport reaches the user interface without depending on widgets: a
// status label and the two connection indicator images. The user interface implements
// these small interfaces over its controls and hands them only to requests made on its
// own thread; the transport only holds references it was given and never owns them.
#pragma once

#include <string>

namespace qep {

class LabelControl {
 public:
  virtual ~LabelControl() = default;
  virtual void SetCaption(const std::string& text) = 0;  // UTF-8
  virtual void SetHint(const std::string& /*text*/) {}
  virtual void SetShowHint(bool /*show*/) {}
};

class ImageControl {
 public:
  virtual ~ImageControl() = default;
  virtual bool IsVisible() const = 0;
  virtual void SetVisible(bool visible) = 0;
};

}  // namespace qep
