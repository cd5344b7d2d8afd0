// The interceptable message box that the transport reports through: recorders nest and
// restore what they replaced, and a process without a user interface never blocks.
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <thread>

namespace qep {
namespace {

// Recorders stack: the inner one answers Yes and records the call, and once it is destroyed the
// outer one is back in place, answering No and counting only the second box.
TEST(MessageBox, RecorderAnswersAndRestoresThePreviousInterceptor) {
  MessageBoxRecorder outer(MessageBoxAnswer::No);
  {
    MessageBoxRecorder inner(MessageBoxAnswer::Yes);
    EXPECT_EQ(ShowMessageBox("Titel", "Frage?", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
              MessageBoxAnswer::Yes);
    ASSERT_EQ(inner.Count(), 1u);
    EXPECT_EQ(inner.Calls()[0].caption, "Titel");
    EXPECT_EQ(inner.Calls()[0].buttons, MessageBoxButtons::YesNo);
  }
  EXPECT_EQ(ShowMessageBox("Titel", "Frage?", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
            MessageBoxAnswer::No);
  EXPECT_EQ(outer.Count(), 1u);
}

// Four threads show a box at once, and the recorder made on the main thread counts all four, so
// the interceptor is shared across threads.
TEST(MessageBox, BoxesFromWorkerThreadsAreRecordedToo) {
  MessageBoxRecorder recorder;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([] { ShowMessageBox("Hinweis", "aus dem Hintergrund"); });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(recorder.Count(), 4u);
}

// No recorder is active here; without a user interface the call returns at once with the first
// button of each set, Ok for OkCancel and Yes for YesNoCancel.
TEST(MessageBox, WithoutUserInterfaceTheFirstButtonAnswers) {
  EXPECT_EQ(ShowMessageBox("Hinweis", "kein Fenster", MessageBoxIcon::Warning, MessageBoxButtons::OkCancel),
            MessageBoxAnswer::Ok);
  EXPECT_EQ(
      ShowMessageBox("Hinweis", "kein Fenster", MessageBoxIcon::Question, MessageBoxButtons::YesNoCancel),
      MessageBoxAnswer::Yes);
}

}  // namespace
}  // namespace qep
