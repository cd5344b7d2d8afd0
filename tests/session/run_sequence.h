// Test helpers for the console's coroutine sequences: run one to its end with the event
// loop turning, and wait for the outcome of a session start. Both give up at a deadline.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

#include "session/session_control.h"
#include "session/ui_task.h"

namespace qep::test {

// Runs `task` with the event loop turning until it ends or `timeoutMs` passed; its value,
// nothing after the deadline.
template <typename T>
std::optional<T> RunSequence(UiTask<T> task, int timeoutMs = 15000) {
  QEventLoop loop;
  std::optional<T> result;
  TaskScope scope;
  auto wrapper = [](UiTask<T> inner, std::optional<T>& out, QEventLoop& done) -> UiTask<> {
    out = co_await std::move(inner);
    done.quit();
  };
  StartSequence(wrapper(std::move(task), result, loop), scope);
  if (!result) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  scope.Cancel();  // a sequence cut off by the deadline must not resume into this frame
  return result;
}

// Calls `start` (ConnectSession or JoinSession) and waits for StartFinished; its outcome,
// nothing after the deadline.
inline std::optional<bool> AwaitStart(TSessionControl& session, const std::function<bool()>& start,
                                      int timeoutMs = 15000) {
  QEventLoop loop;
  std::optional<bool> outcome;
  const QMetaObject::Connection connection =
      QObject::connect(&session, &TSessionControl::StartFinished, &loop, [&](bool started) {
        outcome = started;
        loop.quit();
      });
  if (start() && !outcome) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QObject::disconnect(connection);
  return outcome;
}

}  // namespace qep::test
