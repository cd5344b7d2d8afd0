// UiTask: the console's linear sequences (start-up search, session start, a turn of the
// communication loop, direction switch, end) written as C++20 coroutines on the Qt event
// loop, so that the UI thread never waits for the network. A sequence runs on the UI
// thread; `co_await OnWorker(f)` runs f on a relay worker thread and resumes the sequence
// on the UI thread with f's result (or its exception); `co_await Delay(ms)` resumes after
// a timer. A sequence awaits others (`co_await Child()`), and is started by StartSequence
// against the TaskScope of its owner:
//
// - the owner's TaskScope cancels: every resumption first asks it, and a sequence whose
//   owner is gone is destroyed (its locals' destructors run, no further line of it), so a
//   sequence never touches a window or session control that no longer exists;
// - a SequenceSlot guards against re-entrancy: a sequence that is running is not started
//   again (the start-up search cannot run twice);
// - an exception that leaves a started sequence is logged, never thrown into the event
//   loop.
//
// Work handed to OnWorker must not touch the owner: it gets copies (endpoint, session
// identifier) and the owner may be gone when it ends. The workers are one process-wide
// pool; JoinRelayWorkers waits for them when the console closes.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qep {

namespace detail {
struct SequenceRoot;
}

// The lifetime of the object whose sequences run. Cancel() ends every sequence started
// against it at its next resumption; the destructor also destroys at once those that wait
// (for a timer or a worker's answer), so a sequence whose resumption never comes, because
// the event loop ended first, does not outlive its owner.
class TaskScope {
 public:
  TaskScope() = default;
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  void Cancel() { alive_->store(false); }
  bool Alive() const { return alive_->load(); }
  std::shared_ptr<std::atomic<bool>> Token() const { return alive_; }
  // A sequence started against this scope (UI thread only).
  void Register(const std::shared_ptr<detail::SequenceRoot>& root) const;

 private:
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  mutable std::vector<std::weak_ptr<detail::SequenceRoot>> roots_;
};

// One kind of sequence of an owner that must not run twice at once.
class SequenceSlot {
 public:
  bool Running() const { return *running_; }
  std::shared_ptr<bool> Flag() const { return running_; }

 private:
  std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

// The pool of the relay workers (grows to a few threads; independent sequences do not
// queue behind one slow request).
QThreadPool& RelayWorkers();
// Waits up to `milliseconds` for every worker to finish; true when all did.
bool JoinRelayWorkers(int milliseconds);

namespace detail {

// What the frames of one started sequence share. Touched on the UI thread only.
struct SequenceRoot {
  std::shared_ptr<std::atomic<bool>> alive;
  std::shared_ptr<bool> running;
  std::coroutine_handle<> frame;  // the outermost frame; destroying it destroys the chain
  bool destroyed = false;         // the chain is gone (ended, or destroyed as cancelled)
  bool active = false;            // executing right now: never destroyed from outside then

  void Destroy() {
    if (destroyed) return;
    destroyed = true;
    if (running) *running = false;
    frame.destroy();
  }
};

void LogEscapedException(const std::exception_ptr& error) noexcept;

// Continues `waiting` on the UI thread, or ends the whole sequence when its owner is gone.
inline void Continue(std::coroutine_handle<> waiting, const std::shared_ptr<SequenceRoot>& root) {
  if (!root) return waiting.resume();
  if (root->destroyed) return;  // its scope went while the answer was on its way
  if (!root->alive->load()) return root->Destroy();
  const bool outer = !root->active;
  root->active = true;
  waiting.resume();
  if (outer) root->active = false;
}

// Hands the continuation to the UI thread (from a worker). Without an application the
// event loop is gone and the process is ending: the frame is left as it is.
inline void ContinueOnUi(std::coroutine_handle<> waiting, std::shared_ptr<SequenceRoot> root) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app, [waiting, root = std::move(root)] { Continue(waiting, root); }, Qt::QueuedConnection);
}

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::shared_ptr<SequenceRoot> root;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& promise = self.promise();
      if (promise.continuation) return promise.continuation;  // the awaiting frame goes on
      // The end of a started sequence: nobody awaits it, so it cleans up after itself.
      if (promise.error) LogEscapedException(promise.error);
      if (promise.root) {
        if (promise.root->running) *promise.root->running = false;
        promise.root->destroyed = true;
      }
      self.destroy();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
};

template <typename T>
struct ValuePromise : PromiseBase {
  std::optional<T> value;
  template <typename U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T Take() { return std::move(*value); }
};

template <>
struct ValuePromise<void> : PromiseBase {
  void return_void() noexcept {}
  void Take() {}
};

template <typename P>
std::shared_ptr<SequenceRoot> RootOf(std::coroutine_handle<P> frame) {
  return static_cast<PromiseBase&>(frame.promise()).root;
}

}  // namespace detail

template <typename T = void>
class [[nodiscard]] UiTask {
 public:
  struct promise_type : detail::ValuePromise<T> {
    UiTask get_return_object() { return UiTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
  };

  UiTask(UiTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  UiTask& operator=(UiTask&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  UiTask(const UiTask&) = delete;
  UiTask& operator=(const UiTask&) = delete;
  ~UiTask() {
    if (handle_) handle_.destroy();
  }

  // Awaited by another sequence: runs inside it, with its owner and its cancellation.
  bool await_ready() const noexcept { return false; }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    handle_.promise().continuation = parent;
    handle_.promise().root = detail::RootOf(parent);
    return handle_;
  }
  T await_resume() {
    promise_type& promise = handle_.promise();
    if (promise.error) std::rethrow_exception(promise.error);
    return promise.Take();
  }

  std::coroutine_handle<promise_type> Release() { return std::exchange(handle_, {}); }

 private:
  explicit UiTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// Starts `task` on the UI thread (it runs up to its first wait at once). False, and the
// task dropped, when the scope is cancelled or the slot's sequence is running already.
template <typename T>
bool StartSequence(UiTask<T> task, const TaskScope& scope, SequenceSlot* slot = nullptr) {
  if (!scope.Alive() || (slot != nullptr && slot->Running())) return false;
  auto handle = task.Release();
  auto root = std::make_shared<detail::SequenceRoot>();
  root->alive = scope.Token();
  root->running = slot != nullptr ? slot->Flag() : nullptr;
  root->frame = handle;
  handle.promise().root = root;
  scope.Register(root);
  if (slot != nullptr) *slot->Flag() = true;
  root->active = true;
  handle.resume();
  root->active = false;
  return true;
}

// `co_await OnWorker(f)`: f() on a relay worker, the result (or exception) back on the UI
// thread.
template <typename F>
class WorkerCall {
  using Result = std::invoke_result_t<F&>;
  struct Shared {
    explicit Shared(F f) : work(std::move(f)) {}
    F work;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    std::exception_ptr error;
  };

 public:
  explicit WorkerCall(F work) : shared_(std::make_shared<Shared>(std::move(work))) {}
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> waiting) {
    // The state is shared, not in the frame: the frame may be destroyed (owner gone)
    // only after the worker let go of it, but the worker never writes into it.
    RelayWorkers().start([shared = shared_, waiting, root = detail::RootOf(waiting)]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          shared->work();
        } else {
          shared->value.emplace(shared->work());
        }
      } catch (...) {
        shared->error = std::current_exception();  // raised again on the UI thread
      }
      detail::ContinueOnUi(waiting, std::move(root));
    });
  }
  Result await_resume() {
    if (shared_->error) std::rethrow_exception(shared_->error);
    if constexpr (!std::is_void_v<Result>) return std::move(*shared_->value);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

template <typename F>
WorkerCall<F> OnWorker(F work) {
  return WorkerCall<F>(std::move(work));
}

// `co_await Delay(ms)`: the event loop runs on meanwhile (painting, clicks, closing).
class Delay {
 public:
  explicit Delay(int milliseconds) : milliseconds_(milliseconds) {}
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> waiting) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // no event loop: the process is ending
    QTimer::singleShot(std::max(0, milliseconds_), app,
                       [waiting, root = detail::RootOf(waiting)] { detail::Continue(waiting, root); });
  }
  void await_resume() const noexcept {}

 private:
  int milliseconds_;
};

}  // namespace qep
