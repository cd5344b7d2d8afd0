// A click or key batch whose send fails is kept and sent again, against the real
// qepserver: the partner's mailbox is filled to its bound, so the relay refuses the next
// batch (503); once the partner drains its mailbox the kept batch arrives, press and
// release alike, and nothing typed meanwhile overtakes it.
#include <gtest/gtest.h>

#include <mutex>

#include "channels/click_channel.h"
#include "channels/key_channel.h"
#include "crypto/crypt_rijndael.h"
#include "platform/services/key_table.h"
#include "protocol/records.h"
#include "protocol/relay_url.h"
#include "relay_fixture.h"
#include "support/errors.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

// The partner's input as it is injected; read by the test while the receiver runs.
class LockedRecorder final : public InputInjector {
 public:
  void SetPointerPosition(int, int) override {}
  void PointerPosition(int& x, int& y) override { x = y = 10; }
  void ButtonDown(MouseButton b) override { Add(b == MouseButton::Left ? "down left" : "down right"); }
  void ButtonUp(MouseButton b) override { Add(b == MouseButton::Left ? "up left" : "up right"); }
  void KeyDown(int key, bool) override { Add("key down " + std::to_string(key)); }
  void KeyUp(int key, bool) override { Add("key up " + std::to_string(key)); }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class InputResend : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_ = RelayAt("127.0.0.1", server_.HttpPortText());
    sides_ = test::OpenRoom(relay_);
  }

  // A post on the viewer's behalf straight to the relay; true when it was stored.
  bool Post(protocol::Channel channel, const MemoryStream& payload) {
    MemoryStream body(payload.Bytes());
    std::string answer;
    http_.Request(false, THTTPKomm::kPostStream, answer, &body,
                  protocol::RelayUrl("127.0.0.1", server_.HttpPortText(), sides_.viewerId,
                                     protocol::CodesOf(channel).httpPost));
    return http_.LastError().empty();
  }

  template <class Thread>
  void Viewer(Thread& thread) {
    test::SetUpHttpChannel(thread, server_.HttpPortText(), sides_.viewerId, sides_.viewerNumber, 1);
  }
  template <class Thread>
  void Presenter(Thread& thread) {
    test::SetUpHttpChannel(thread, server_.HttpPortText(), sides_.presenterId, sides_.presenterNumber, 1);
  }

  test::RelayServer server_{std::vector<std::string>{"Anna@1234"}};
  RelayEndpoint relay_;
  test::RoomSides sides_;
  THTTPKomm http_;
};

TEST_F(InputResend, ClickBatchRefusedByAFullMailboxArrivesLaterWithItsRelease) {
  // Click codes that mean nothing ("0", three bytes each with CR LF) up to one byte
  // below the mailbox's 64 KiB: the next batch of two codes does not fit.
  ASSERT_TRUE(Post(protocol::Channel::Clicks, BuildLineBatch(std::vector<std::string>(21845, "0"))));

  TLineQueue clicks;
  TMausKlickPut put(true);
  Viewer(put);
  put.SetClickList(&clicks);
  clicks.Append(std::to_string(click::kLeftDown));
  clicks.Append(std::to_string(click::kLeftUp));
  put.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return put.BatchesKept() >= 1; }, 10s));
  // Typed after the failure: goes after the kept batch, never before it.
  clicks.Append(std::to_string(click::kRightDown));
  clicks.Append(std::to_string(click::kRightUp));

  auto recorder = std::make_unique<LockedRecorder>();
  LockedRecorder* seen = recorder.get();
  TMausKlickGet get(true, std::move(recorder));
  Presenter(get);
  get.Resume();
  const std::vector<std::string> expected = {"down left", "up left", "down right", "up right"};
  EXPECT_TRUE(test::WaitUntil([&] { return seen->Events().size() >= expected.size(); }, 10s));
  put.Pause();
  get.Pause();
  ASSERT_TRUE(put.WaitUntilIdle(5000));
  ASSERT_TRUE(get.WaitUntilIdle(5000));
  EXPECT_EQ(seen->Events(), expected);
  EXPECT_TRUE(clicks.Empty());
}

TEST_F(InputResend, KeyBatchRefusedByAFullMailboxArrivesLater) {
  // The relay keeps at most 256 key batches; these carry no record and replay nothing.
  const auto nothing = EncryptStreamCopy(BuildLineBatch({}));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(Post(protocol::Channel::Keys, *nothing)) << i;

  TLineQueue keys;
  TTastenPut put(true);
  Viewer(put);
  put.SetKeyList(&keys);
  keys.Append(MakeKeyRecord('A', {}));
  put.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return put.BatchesKept() >= 1; }, 10s));
  keys.Append(MakeKeyRecord('B', {}));

  auto recorder = std::make_unique<LockedRecorder>();
  LockedRecorder* seen = recorder.get();
  TTastenGet get(true, std::move(recorder));
  Presenter(get);
  get.Resume();
  const std::vector<std::string> expected = {"key down 65", "key up 65", "key down 66", "key up 66"};
  EXPECT_TRUE(test::WaitUntil([&] { return seen->Events().size() >= expected.size(); }, 20s));
  put.Pause();
  get.Pause();
  ASSERT_TRUE(put.WaitUntilIdle(5000));
  ASSERT_TRUE(get.WaitUntilIdle(5000));
  EXPECT_EQ(seen->Events(), expected);
}

// The viewer's presentation options end their key batch: a presenting console that reads
// every line as a key (and stops at the first that is none) still replays every key.
TEST_F(InputResend, PresentationOptionsEndTheirBatchSoAReaderOfKeysOnlyLosesNoKey) {
  TLineQueue keys;
  keys.Append(MakeKeyRecord('A', {}));
  keys.Append(protocol::BuildPresentationOptionsRecord({true, true}));
  keys.Append(MakeKeyRecord('B', {}));
  TTastenPut put(true);
  Viewer(put);
  put.SetKeyList(&keys);
  put.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return keys.Empty(); }, 10s));
  put.Pause();
  ASSERT_TRUE(put.WaitUntilIdle(5000));

  std::vector<std::vector<std::string>> batches;
  for (;;) {
    MemoryStream answer;
    std::string ignored;
    http_.Request(false, THTTPKomm::kGetStream, ignored, &answer,
                  protocol::RelayUrl("127.0.0.1", server_.HttpPortText(), sides_.presenterId,
                                     protocol::CodesOf(protocol::Channel::Keys).httpFetch));
    ASSERT_TRUE(http_.LastError().empty()) << http_.LastError();
    const auto fetched = protocol::ParseKeyAnswer(answer.View());
    if (!fetched) break;
    batches.push_back(protocol::ParseLineBatch(DecryptStreamCopy(MemoryStream(fetched->payload))->View()));
  }
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], (std::vector<std::string>{MakeKeyRecord('A', {}), protocol::BuildPresentationOptionsRecord({true, true})}));
  EXPECT_EQ(batches[1], std::vector<std::string>{MakeKeyRecord('B', {})});
  // What a reader of keys only makes of them: each batch up to its first line that is no key.
  std::vector<int> replayed;
  for (const auto& batch : batches) {
    try {
      for (const std::string& line : batch) replayed.push_back(protocol::ParseKeyRecord(line).virtualKey);
    } catch (const FormatError&) {
      // the older console ends its batch here
    }
  }
  EXPECT_EQ(replayed, (std::vector<int>{'A', 'B'}));
}

TEST(LineQueue, PutBackGoesAheadOfWhatCameSince) {
  TLineQueue list;
  list.Append("1");
  list.Append("2");
  std::vector<std::string> taken = list.TakeAll();
  list.Append("3");
  list.PutBack(std::move(taken));
  list.PutBack({});
  EXPECT_EQ(list.TakeAll(), (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace qep
