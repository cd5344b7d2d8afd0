// The common fixture of the transport tests: a private settings folder, a message-box
// recorder, and small fakes of the label and indicator images that record what they were
// told.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "ports.h"
#include "support/user_report.h"
#include "temp_folder.h"
#include "test_endpoint.h"
#include "transport/proxy_definition.h"
#include "transport/status_display.h"

namespace qep::test {

class RecordingLabel : public LabelControl {
 public:
  void SetCaption(const std::string& text) override { captions.push_back(text); }
  void SetHint(const std::string& text) override { hint = text; }
  void SetShowHint(bool show) override { showHint = show; }
  std::string Last() const { return captions.empty() ? std::string() : captions.back(); }
  std::vector<std::string> captions;
  std::string hint;
  bool showHint = false;
};

class RecordingImage : public ImageControl {
 public:
  explicit RecordingImage(bool visible) : visible_(visible) {}
  bool IsVisible() const override { return visible_; }
  void SetVisible(bool visible) override { visible_ = visible; }

 private:
  bool visible_;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsDirectory(settings_.Path()); }
  void TearDown() override {
    SetProxyDialogHandler({});
    SetSystemProxyDetector({});
    SetSettingsDirectory({});
  }

  TempFolder settings_{"qep-settings"};
  MessageBoxRecorder boxes_;
};

// Stores a proxy as the connection settings dialog would.
inline void StoreProxy(const std::string& host, unsigned short port, const std::string& user,
                       const std::string& password) {
  ProxyDialogValues values;
  values.ProxyServer = host;
  values.Port = std::to_string(port);
  values.Username = user;
  values.Password = password;
  SaveProxySettings(values);
}

}  // namespace qep::test
