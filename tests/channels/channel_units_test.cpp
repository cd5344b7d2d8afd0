// The channel classes on their own: status texts and header lines, the pointer mapping,
// click and key batches and their replay, the cursor record, the scanner's strip of a
// row. No network and no display: the in-memory platform records what is injected.
#include <gtest/gtest.h>

#include <thread>

#include "channels/click_channel.h"
#include "channels/cursor_channel.h"
#include "channels/key_channel.h"
#include "channels/pointer_channel.h"
#include "channels/screen_part_channel.h"
#include "crypto/crypt_rijndael.h"
#include "platform/services/memory_platform.h"
#include "screen/schirm_abtast.h"
#include "support/errors.h"
#include "wait.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

using Events = std::vector<std::string>;

// StatusText is the class name followed by the transport wording. With the fast channel off, only
// the main communication is named; with it on, the fast channel is named as switched on besides.
TEST(ChannelBase, StatusTextNamesClassAndTransport) {
  TMausPut put(true, nullptr);
  put.SetUseFastChannel(false);
  EXPECT_EQ(put.StatusText(), "TMausPut Nur QEP Kommunikation");
  TSchirmTeilGet get(true);
  get.SetUseFastChannel(true);
  EXPECT_EQ(get.StatusText(), "TSchirmTeilGet QEP Hauptkommunikation und QEPSpeed zugeschaltet");
}

// Turns counts the loop's turns. A 1 ms pause lets a running thread make many turns in 30 ms, so
// an unchanged count shows that Pause stops the loop. The count then goes on from where it stood
// after Resume.
TEST(ChannelBase, PausedThreadRunsNoTurnsAndStopsCleanly) {
  auto put = std::make_unique<TMausKlickPut>(true);
  EXPECT_EQ(put->Turns(), 0u);
  put->SetPauseMs(1);
  put->Resume();
  // Waits up to five seconds, polling every millisecond, for the thread to show it is turning.
  ASSERT_TRUE(test::WaitUntil([&] { return put->Turns() >= 3; }, 5s, 1ms));
  put->Pause();
  ASSERT_TRUE(put->WaitUntilIdle(2000));
  const auto turns = put->Turns();
  test::LetTimePass(30ms);  // thirty pauses of a running thread
  EXPECT_EQ(put->Turns(), turns);
  put->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return put->Turns() >= turns + 2; }, 5s, 1ms));
  put.reset();  // joins
}

// A window at (90,20), 800×600, whose picture starts at (100,50) and is scrolled 200 pixels to the
// right; the other tests change one field of it at a time.
ViewGeometry OneToOneView() {
  ViewGeometry v;
  v.valid = true;
  v.foreground = true;
  v.windowLeft = 90;
  v.windowTop = 20;
  v.windowWidth = 800;
  v.windowHeight = 600;
  v.originX = 100;
  v.originY = 50;
  v.scrollX = 200;
  return v;
}

// Traced: (150,80) minus the picture origin (100,50) gives (50,30), and adding the horizontal
// scroll of 200 gives (250,30).
TEST(PointerMapping, OneToOneAddsScrollPosition) {
  const auto p = MapToPartner(OneToOneView(), 150, 80, 1280, 170);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point{250, 30}));
}

// Scaled, the offset from the origin is stretched to the partner's size. x: 100 pixels into a
// 640-wide display of a 1280-wide partner becomes 200. y is doubled the same way: 50 becomes 100.
TEST(PointerMapping, StretchedScalesByDisplayedPicture) {
  ViewGeometry v = OneToOneView();
  v.scrollX = 0;
  v.scaled = true;
  v.displayRight = 640;
  v.displayBottom = 510;
  const auto p = MapToPartner(v, 200, 100, 1280, 170);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point{200, 100}));
}

// (10,80) lies left of the window, which starts at x 90. (890,620) is exactly the window's right
// and bottom edge (90+800, 20+600) and still maps. After that, each flag that is set alone
// (background, minimised, scaled with no display size) gives no point.
TEST(PointerMapping, NothingOutsideWindowInBackgroundOrMinimised) {
  ViewGeometry v = OneToOneView();
  EXPECT_FALSE(MapToPartner(v, 10, 80, 1280, 170));
  EXPECT_TRUE(MapToPartner(v, 890, 620, 1280, 170));  // edges belong to the window
  v.foreground = false;
  EXPECT_FALSE(MapToPartner(v, 150, 80, 1280, 170));
  v.foreground = true;
  v.minimised = true;
  EXPECT_FALSE(MapToPartner(v, 150, 80, 1280, 170));
  v.minimised = false;
  v.scaled = true;  // stretched but no picture shown yet: no division by zero
  EXPECT_FALSE(MapToPartner(v, 150, 80, 1280, 170));
}

// MonitorLeft is added to x, so (10,20) is injected at 1930. The same position arriving twice is
// injected only once.
TEST(PointerReceiver, AppliesNewestOnceWithMonitorOffsetAndHonoursBlock) {
  auto injector = std::make_unique<RecordingInputInjector>();
  RecordingInputInjector* rec = injector.get();
  TLiveContext context;
  context.MonitorLeft = 1920;
  TMausGet get(true, std::move(injector));
  get.SetContext(&context);
  get.HandleRecord(MakePositionRecord({10, 20}));
  get.HandleRecord(MakePositionRecord({10, 20}));
  EXPECT_EQ(rec->events, (Events{"move 1930 20"}));
  // While blocked, the newest position is kept but not injected. After unblocking, even an empty
  // record injects it: 30+1920 gives 1950.
  get.SetBlocked(true);
  get.HandleRecord(MakePositionRecord({30, 40}));
  EXPECT_EQ(rec->events.size(), 1u);
  get.SetBlocked(false);
  get.HandleRecord(MemoryStream());  // nothing new: the position held back is applied now
  EXPECT_EQ(rec->events.back(), "move 1950 40");
  get.HandleRecord(MemoryStream(std::string_view("\x01\x02\x03", 3)));  // short: ignored
  get.HandleRecord(MakePositionRecord({INT32_MIN, 5}));                 // absurd: ignored
  EXPECT_EQ(rec->events.size(), 2u);
}

// Records the scan requests a channel makes, in order, as "mode N", "scan" and "noscan".
class RecordingScanner : public PriorityScanTarget {
 public:
  void SetPriorityMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
  void RequestPriorityScan(bool r) override { calls.push_back(r ? "scan" : "noscan"); }
  std::vector<std::string> calls;
};

// One replay case: the lines of the batch, the input expected to be injected, whether a button is
// left held down, and the scan calls expected.
struct ClickCase {
  std::vector<std::string> codes;
  Events injected;
  bool held;
  std::vector<std::string> scans;
};

class ClickReplay : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickReplay, InjectsAndRequestsScans) {
  const ClickCase& c = GetParam();
  auto injector = std::make_unique<RecordingInputInjector>();
  RecordingInputInjector* rec = injector.get();
  TLiveContext context;
  RecordingScanner scanner;
  context.Scanner = &scanner;
  TMausKlickGet get(true, std::move(injector));
  get.SetContext(&context);
  get.HandleBatch(BuildLineBatch(c.codes));
  EXPECT_EQ(rec->events, c.injected);
  EXPECT_EQ(get.ButtonHeld(), c.held);
  EXPECT_EQ(scanner.calls, c.scans);
}

// 3 and 4 press and release the left button, and 1 and 2 the right one. 5 and 6 wrap each
// left-button step in key 17, and 8 and 9 in key 16. 7 injects nothing but still asks for a scan.
// A batch that leaves the button held asks for mode 2; otherwise it asks for mode 0. Codes are cut
// to their low byte, so 259 acts as 3.
INSTANTIATE_TEST_SUITE_P(
    Codes, ClickReplay,
    ::testing::Values(ClickCase{{"3", "4"}, {"down left", "up left"}, false, {"mode 0", "scan"}},
                      ClickCase{{"3"}, {"down left"}, true, {"mode 2", "scan"}},
                      ClickCase{{"1", "2"}, {"down right", "up right"}, false, {"mode 0", "scan"}},
                      ClickCase{{"5", "6"},
                                {"key down 17", "down left", "key up 17", "key down 17", "up left", "key up 17"},
                                false,
                                {"mode 0", "scan"}},
                      ClickCase{{"8", "9"},
                                {"key down 16", "down left", "key up 16", "key down 16", "up left", "key up 16"},
                                false,
                                {"mode 0", "scan"}},
                      ClickCase{{"7"}, {}, false, {"mode 0", "scan"}},
                      ClickCase{{"x", "0", "300"}, {}, false, {}},  // not numbers, 0, and 300 (low byte 44)
                      ClickCase{{"259"}, {"down left"}, true, {"mode 2", "scan"}}));  // low byte 3

// The pointer at (50,50) lies in the guard rectangle (0,0,100,100). The clicks are refused, and
// the refusal cursor is shown and then hidden after the 1 ms refusal time. Nothing is injected and
// no scan is asked for.
TEST(ClickGuard, RefusesInsidePresenterWindowAndDropsWhileBlocked) {
  auto injector = std::make_unique<RecordingInputInjector>();
  RecordingInputInjector* rec = injector.get();
  // Placing the pointer is itself recorded, so the list is cleared before the clicks are checked.
  rec->SetPointerPosition(50, 50);
  rec->events.clear();
  TLiveContext context;
  std::vector<bool> refusal;
  context.SetRefusalCursor([&](bool show) { refusal.push_back(show); });
  RecordingScanner scanner;
  context.Scanner = &scanner;
  TMausKlickGet get(true, std::move(injector));
  get.SetContext(&context);
  get.SetRefusalMs(1);
  get.SetGuardRect({0, 0, 100, 100});
  get.HandleBatch(BuildLineBatch({"3", "4"}));
  EXPECT_TRUE(rec->events.empty());
  EXPECT_EQ(refusal, (std::vector<bool>{true, false}));
  EXPECT_TRUE(scanner.calls.empty());
  // With the pointer outside the new guard rectangle, only the block stops the clicks. They are
  // dropped without injection or scan.
  get.SetGuardRect({200, 200, 300, 300});
  get.SetBlocked(true);
  get.HandleBatch(BuildLineBatch({"3", "4"}));
  EXPECT_TRUE(rec->events.empty());
  EXPECT_TRUE(scanner.calls.empty());
}

// A key record is the byte 0x02, two hex digits of the key code, and one digit for each of the
// three modifier flags.
TEST(KeyRecords, FormAndDecisions) {
  EXPECT_EQ(MakeKeyRecord(0x41, {}),
            "\x02"
            "41000");
  EXPECT_EQ(MakeKeyRecord(0x41, {true, false, false}),
            "\x02"
            "41100");
  EXPECT_EQ(MakeKeyRecord(0x0D, {}),
            "\x02"
            "0D000");
  // On key down, 0x43 with the second flag, and 0x11 with that flag, form a record at once. 0x11
  // alone is swallowed without a record. 0x25 is neither swallowed nor recorded on key down.
  EXPECT_EQ(*FormKeyDownDecision(0x43, {false, true, false}).record,
            "\x02"
            "43010");
  EXPECT_EQ(*FormKeyDownDecision(0x11, {false, true, false}).record,
            "\x02"
            "11010");
  const KeyDecision ctrlAlone = FormKeyDownDecision(0x11, {});
  EXPECT_TRUE(ctrlAlone.swallow);
  EXPECT_FALSE(ctrlAlone.record);
  const KeyDecision leftDown = FormKeyDownDecision(0x25, {});
  EXPECT_FALSE(leftDown.swallow);
  EXPECT_FALSE(leftDown.record);
  // On key up, 0x25 and 0x09 form their record there. 0x41 is swallowed on key up, since its
  // record was formed on key down.
  EXPECT_EQ(*FormKeyUpDecision(0x25, {true, false, false}).record,
            "\x02"
            "25100");
  EXPECT_TRUE(FormKeyUpDecision(0x41, {}).swallow);
  EXPECT_FALSE(FormKeyUpDecision(0x41, {}).record);
  EXPECT_EQ(*FormKeyUpDecision(0x09, {}).record,
            "\x02"
            "09000");
}

// Joins the records as a line batch and enciphers a copy, the form in which the key receiver takes
// its batches.
MemoryStream EncipheredKeys(const std::vector<std::string>& records) {
  return *EncryptStreamCopy(BuildLineBatch(records));
}

// The second modifier flag is replayed as key 17 pressed around the key itself. 0x25 is injected
// with the extended flag. With 5 as the first argument no scan is asked for.
TEST(KeyReplay, StrokesWithModifiersExtendedFlagAndScans) {
  auto injector = std::make_unique<RecordingInputInjector>();
  RecordingInputInjector* rec = injector.get();
  TLiveContext context;
  RecordingScanner scanner;
  context.Scanner = &scanner;
  TTastenGet get(true, std::move(injector));
  get.SetContext(&context);
  get.HandleBatch(5, EncipheredKeys({MakeKeyRecord(0x43, {false, true, false}), MakeKeyRecord(0x25, {})}));
  EXPECT_EQ(rec->events,
            (Events{"key down 17", "key down 67", "key up 67", "key up 17", "key down 37 ext", "key up 37 ext"}));
  EXPECT_TRUE(scanner.calls.empty());
  rec->events.clear();
  // A 0x11 record carrying the key-17 flag presses 17 twice, once as the modifier and once as the
  // key. With 2 as the first argument, each record asks for mode 1 and a scan.
  get.HandleBatch(2, EncipheredKeys({MakeKeyRecord(0x11, {false, true, false}), MakeKeyRecord(0x33, {})}));
  EXPECT_EQ(rec->events,
            (Events{"key down 17", "key down 17", "key up 17", "key up 17", "key down 51", "key up 51"}));
  EXPECT_EQ(scanner.calls, (std::vector<std::string>{"mode 1", "scan", "mode 1", "scan"}));
}

// Records before a bad one are replayed. The bad hex digits throw FormatError, and the records
// after them are never reached.
TEST(KeyReplay, BadRecordEndsBatchAndBlockedDropsAll) {
  auto injector = std::make_unique<RecordingInputInjector>();
  RecordingInputInjector* rec = injector.get();
  TTastenGet get(true, std::move(injector));
  EXPECT_THROW(get.HandleBatch(9, EncipheredKeys({MakeKeyRecord(0x41, {}),
                                                  "\x02"
                                                  "ZZ000",
                                                  MakeKeyRecord(0x42, {})})),
               FormatError);
  EXPECT_EQ(rec->events, (Events{"key down 65", "key up 65"}));
  rec->events.clear();
  EXPECT_THROW(get.HandleBatch(9, EncipheredKeys({"\x02"
                                                  "4"})),
               FormatError);  // cut short
  // While blocked, whole keys are dropped. A stream too short to hold a record is passed over
  // without an exception.
  get.SetBlocked(true);
  get.HandleBatch(9, EncipheredKeys({MakeKeyRecord(0x41, {})}));
  EXPECT_TRUE(rec->events.empty());
  get.HandleBatch(9, MemoryStream(std::string_view("abc")));  // too short to hold a record
}

// The viewer's presentation options ride the key batches: they reach their target whether
// steering is blocked or not, are never pressed as a key, and a damaged one costs no key.
TEST(KeyReplay, PresentationOptionsReachTheirTargetAndAreNoKey) {
  struct Case {
    const char* what;
    bool blocked;
    std::vector<std::string> lines;
    Events keys;
    std::vector<protocol::PresentationOptions> options;
  };
  const std::string a = MakeKeyRecord(0x41, {});
  const std::string trueColour = protocol::BuildPresentationOptionsRecord({true, false});
  const std::string resting = protocol::BuildPresentationOptionsRecord({false, true});
  // Each case gives its lines, the keys expected, and the options that must reach the target. A
  // damaged options line is dropped, and the key after it is still pressed.
  const std::vector<Case> cases = {
      {"options alone", false, {trueColour}, {}, {{true, false}}},
      {"after a key", false, {a, resting}, {"key down 65", "key up 65"}, {{false, true}}},
      {"while blocked", true, {a, trueColour}, {}, {{true, false}}},
      {"damaged options", false, {"\x05PO7", a}, {"key down 65", "key up 65"}, {}},
  };
  // Each case gets a fresh receiver and injector, so no held state carries over from one case to
  // the next.
  for (const Case& c : cases) {
    auto injector = std::make_unique<RecordingInputInjector>();
    RecordingInputInjector* rec = injector.get();
    TTastenGet get(true, std::move(injector));
    std::vector<protocol::PresentationOptions> applied;
    get.SetOptionsTarget([&applied](const protocol::PresentationOptions& o) { applied.push_back(o); });
    get.SetBlocked(c.blocked);
    get.HandleBatch(0, EncipheredKeys(c.lines));
    EXPECT_EQ(rec->events, c.keys) << c.what;
    EXPECT_EQ(applied, c.options) << c.what;
  }
}

// A 16×16 cursor whose 256 pixels are all opaque black. An all-zero picture counts as a hidden
// cursor, as the last step of the first cursor test shows.
CursorImage Arrow(std::uint64_t serial, int x, int y, int hotX, int hotY) {
  CursorImage c;
  c.x = x;
  c.y = y;
  c.width = 16;
  c.height = 16;
  c.hotX = hotX;
  c.hotY = hotY;
  c.serial = serial;
  c.argb.assign(256, 0xFF000000u);
  return c;
}

// Records painted strips as (strip, top), cursor shapes by their width, and layer moves by their
// left and top.
class RecordingView : public PartnerViewTarget {
 public:
  void PaintStrip(int strip, int top, const StripImage&) override { strips.emplace_back(strip, top); }
  void SetCursorShape(const ArgbPicture& p) override { shapes.push_back(p.width); }
  void MoveCursorLayer(double l, double t, double, double) override { moves.emplace_back(l, t); }
  std::vector<std::pair<int, int>> strips;
  std::vector<int> shapes;
  std::vector<std::pair<double, double>> moves;
};

// The cursor at x 2000 on a monitor starting at 1920 is sent as 80. The first record carries the
// position and then more than 8 bytes of shape.
TEST(CursorChannel, ShapeOncePerChangeAndPositionsOtherwise) {
  auto source = std::make_unique<MemoryCursorSource>();
  MemoryCursorSource* src = source.get();
  TLiveContext context;
  context.MonitorLeft = 1920;
  TMausInfoPut put(true, std::move(source));
  put.SetContext(&context);
  EXPECT_FALSE(put.CaptureCursor());  // no cursor: nothing
  src->cursor = Arrow(1, 2000, 300, 0, 0);
  ASSERT_TRUE(put.CaptureCursor());
  auto first = put.NextRecord();
  ASSERT_TRUE(first);
  EXPECT_GT(first->Size(), 16u);
  first->Rewind();
  EXPECT_EQ(first->ReadInt32LE(), 80);
  EXPECT_EQ(first->ReadInt32LE(), 300);
  // An unchanged cursor gives no record. A move with the same serial gives a record of just the
  // two 32-bit coordinates, 8 bytes.
  put.CaptureCursor();
  EXPECT_FALSE(put.NextRecord());  // unchanged
  src->cursor = Arrow(1, 2010, 300, 0, 0);
  put.CaptureCursor();
  auto moved = put.NextRecord();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Size(), 8u);
  src->cursor = Arrow(1, 2010, 300, 0, 0);
  src->cursor->argb.assign(256, 0);  // hidden
  EXPECT_FALSE(put.CaptureCursor());
}

// A position record before any shape moves nothing. The shape record places the layer once,
// shifted by the hot spot (8,15).
TEST(CursorChannel, ReceiverPlacesLayerByHotSpot) {
  auto source = std::make_unique<MemoryCursorSource>();
  source->cursor = Arrow(7, 100, 50, 8, 15);
  TMausInfoPut put(true, std::move(source));
  put.CaptureCursor();
  const MemoryStream shape = *put.NextRecord();

  RecordingView view;
  TMausInfoGet get(true);
  get.SetViewer(&view);
  get.ApplyCursorRecord(MakePositionRecord({100, 50}));  // before any shape: nothing
  EXPECT_TRUE(view.moves.empty());
  get.ApplyCursorRecord(shape);
  ASSERT_EQ(view.moves.size(), 1u);
  EXPECT_EQ(view.moves[0], (std::pair<double, double>{90, 33}));
  EXPECT_EQ(get.Layer().width, 32);
  // A shape record whose picture does not load keeps the previous shape and hot spot.
  MemoryStream broken;
  broken.WriteInt32LE(100);
  broken.WriteInt32LE(50);
  broken.WriteInt32LE(0);
  broken.WriteInt32LE(0);
  broken.Write("not a picture");
  get.ApplyCursorRecord(broken);
  get.ApplyCursorRecord(MakePositionRecord({100, 50}));
  EXPECT_EQ(view.moves.back(), (std::pair<double, double>{90, 33}));
  EXPECT_EQ(view.shapes.size(), 1u);
}

// Strip 5 of 175-pixel strips is painted at top 875 (5×175). A stream that does not inflate
// returns false and paints nothing.
TEST(ScreenPartReceiver, PaintsStripAtItsRow) {
  RecordingView view;
  TSchirmTeilGet get(true);
  get.SetViewer(&view);
  get.SetStripHeight(175);
  StripImage strip(64, 175, PixelFormat::Palette8);
  const auto part = EncodeScreenPart(5, strip, strip, false);
  EXPECT_TRUE(get.ReceivePart(*EncryptStreamCopy(*part)));
  ASSERT_EQ(view.strips.size(), 1u);
  EXPECT_EQ(view.strips[0], (std::pair<int, int>{5, 875}));
  EXPECT_FALSE(get.ReceivePart(MemoryStream(std::string_view("garbage that does not inflate"))));
}

// The strip height is the screen height split into six strips, rounded down: 1080 gives 180 and
// 1000 gives 166. A row above the screen maps to strip -1.
TEST(Scanner, StripOfRowAndGeometry) {
  TSchirmAbtast scanner(true, PixelFormat::Palette8, std::make_unique<MemoryScreenCapture>(1280, 1080), nullptr);
  EXPECT_EQ(scanner.StripHeight(), 180);
  EXPECT_EQ(scanner.StripOfRow(180), 0);
  EXPECT_EQ(scanner.StripOfRow(178), 0);
  EXPECT_EQ(scanner.StripOfRow(181), 1);
  EXPECT_EQ(scanner.StripOfRow(900), 5);
  EXPECT_EQ(scanner.StripOfRow(-1), -1);
  TSchirmAbtast odd(true, PixelFormat::Rgb565, std::make_unique<MemoryScreenCapture>(640, 1000), nullptr);
  EXPECT_EQ(odd.StripHeight(), 166);
}

}  // namespace
}  // namespace qep

namespace qep {
namespace {

// Short intervals and rests, so that the scanner threads in these tests act within milliseconds.
ScannerTimings QuickScanner() {
  ScannerTimings t;
  t.FullCaptureIntervalMs = 40;
  t.FastCaptureIntervalMs = 10;
  t.FlowControlRestMs = 30;
  t.LowBandwidthRestMs = 30;
  return t;
}

// A requested full refresh sends the six strips as whole-strip parts in order 0..5. Later captures
// of the unchanged screen add no part, so the queue stays at six.
TEST(ScannerThread, FullRefreshThenSilenceOnAnUnchangedScreen) {
  auto capture = std::make_unique<MemoryScreenCapture>(320, 240);
  capture->Fill({0, 0, 320, 240}, 0x336699);
  TPartQueue queue;
  TSchirmAbtast scanner(true, PixelFormat::Palette8, std::move(capture), nullptr, QuickScanner());
  scanner.SetOutputQueue(&queue);
  scanner.RequestFullRefresh();
  scanner.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return queue.Count() >= 6; }, 5s));
  const auto captures = scanner.Captures();  // several captures later
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.Captures() >= captures + 3; }, 5s));
  scanner.Pause();
  ASSERT_TRUE(scanner.WaitUntilIdle(2000));
  EXPECT_EQ(queue.Count(), 6u);
  EXPECT_GT(scanner.Captures(), 2u);
  for (int k = 0; k < kStripCount; ++k) {
    const auto part = queue.CopyOldest();
    ASSERT_TRUE(part);
    const auto plain = DecodeStoredScreenPart(part->Bytes());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type, kPartWholeStrip);
    EXPECT_EQ(plain->strip, k);
    queue.RemoveOldest();
  }
  EXPECT_EQ(scanner.CopyFullScreen().Width(), 320);
}

// Eighteen stale parts in the queue trip flow control once. The backlog is dropped and replaced by
// six fresh parts, even though full refresh is switched off.
TEST(ScannerThread, FlowControlDropsTheBacklogAndSendsTheWholeScreenAgain) {
  TPartQueue queue;
  for (int i = 0; i < 18; ++i) queue.Append(std::make_unique<MemoryStream>(std::string_view("stale")));
  TSchirmAbtast scanner(true, PixelFormat::Rgb565, std::make_unique<MemoryScreenCapture>(320, 240), nullptr,
                        QuickScanner());
  scanner.SetOutputQueue(&queue);
  scanner.SetFullRefresh(false);
  scanner.Resume();
  // The result is not asserted here: the checks below fail if the wait ran out.
  test::WaitUntil([&] { return scanner.FlowControlStops() != 0 && queue.Count() == 6; }, 5s);
  scanner.Pause();
  ASSERT_TRUE(scanner.WaitUntilIdle(2000));
  EXPECT_EQ(scanner.FlowControlStops(), 1u);
  ASSERT_EQ(queue.Count(), 6u);
  EXPECT_NE(queue.CopyOldest()->View(), "stale");
}

// A reported change is captured at once, not at the next tick of the slow cadence, and
// changes reported without pause are captured at most every ChangeCaptureIntervalMs.
TEST(ScannerThread, ReportedChangesAreCapturedAtOnceWithinTheirBound) {
  // With a ten-minute full-capture interval, any second capture can only come from a reported
  // change.
  ScannerTimings timings = QuickScanner();
  timings.FullCaptureIntervalMs = 600000;  // the cadence alone would not capture again
  timings.ChangeCaptureIntervalMs = 50;
  auto changes = std::make_unique<MemoryScreenChanges>();
  MemoryScreenChanges* report = changes.get();
  TPartQueue queue;
  TSchirmAbtast scanner(true, PixelFormat::Palette8, std::make_unique<MemoryScreenCapture>(320, 240), nullptr,
                        timings);
  scanner.SetOutputQueue(&queue);
  scanner.SetChangeSource(std::move(changes));
  scanner.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.Captures() >= 1 && queue.Count() == 6; }, 5s, 1ms));
  const auto turns = scanner.Turns();
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.Turns() >= turns + 100; }, 5s, 1ms));
  EXPECT_EQ(scanner.Captures(), 1u) << "nothing was reported";

  // A single mark leads to a second capture within the wait.
  report->Mark();
  EXPECT_TRUE(test::WaitUntil([&] { return scanner.Captures() == 2; }, 5s, 1ms));

  // Reported without pause for a while: about one capture per 50 ms, not one per turn.
  const auto before = scanner.Captures();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 500ms) {
    report->Mark();
    std::this_thread::yield();
  }
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  scanner.Pause();
  ASSERT_TRUE(scanner.WaitUntilIdle(2000));
  // Marked without pause for 500 ms, captures stay within one per 50 ms plus two, e.g. at most 12
  // for 500 ms, yet there are at least two.
  const auto captured = scanner.Captures() - before;
  EXPECT_GE(captured, 2u);
  EXPECT_LE(captured, std::uint64_t(elapsedMs / 50 + 2));
}

// The fast cadence after a click or key lasts a while in time, however many turns run
// meanwhile, and every further input starts it anew.
TEST(ScannerThread, FastCadenceLastsAWhileAfterTheLastInput) {
  using Clock = std::chrono::steady_clock;
  // The pointer injector is handed to the scanner, which here has priority mode 1 and begins at
  // the slow 40 ms interval.
  auto pointer = std::make_unique<RecordingInputInjector>();
  pointer->SetPointerPosition(10, 100);
  TPartQueue queue;
  ScannerTimings timings = QuickScanner();
  timings.FastCadenceMs = 1500;
  TSchirmAbtast scanner(true, PixelFormat::Palette8, std::make_unique<MemoryScreenCapture>(320, 240),
                        std::move(pointer), timings);
  scanner.SetOutputQueue(&queue);
  scanner.SetPriorityMode(1);
  scanner.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.Turns() >= 3; }, 5s, 1ms));
  EXPECT_EQ(scanner.FullCaptureInterval(), 40);

  auto input = Clock::now();
  // A priority request switches the full-capture interval to the fast 10 ms interval.
  scanner.RequestPriorityScan(true);
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.FullCaptureInterval() == 10; }, 5s, 1ms));
  // Far more than a hundred turns later the cadence is still the fast one (unless the
  // machine was so slow that the whole while has passed).
  const auto turns = scanner.Turns();
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.Turns() >= turns + 250; }, 10s, 1ms));
  auto sampled = Clock::now();
  int interval = scanner.FullCaptureInterval();
  // Checked only when under 1400 ms have passed, so that a slow machine whose fast while already
  // ended does not fail.
  if (sampled - input < 1400ms) {
    EXPECT_EQ(interval, 10);
  }

  // A second input restarts the while.
  input = Clock::now();
  scanner.RequestPriorityScan(true);
  // The first while may have ended just now, and the scanner sees the request only at its
  // next turn: wait for the fast cadence (or a whole while) before waiting for the slow one.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return scanner.FullCaptureInterval() == 10 || Clock::now() - input >= 1500ms; }, 5s, 1ms));
  // Back to 40 ms no sooner than the 1500 ms of FastCadenceMs after the second input, measured
  // from that input.
  ASSERT_TRUE(test::WaitUntil([&] { return scanner.FullCaptureInterval() == 40; }, 10s, 1ms));
  EXPECT_GE(Clock::now() - input, 1499ms);  // the scanner counts in whole milliseconds
  scanner.Pause();
  ASSERT_TRUE(scanner.WaitUntilIdle(2000));
}

}  // namespace
}  // namespace qep
