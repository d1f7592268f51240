// The short-lived threads that run a page's query or save while the user-interface thread
// keeps pumping: each starts at once, sets Done last on every path, and is joined when freed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/database/entity_commands.h"
#include "host/database/sql_helper.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

// Runs one job on its own thread. The result is written before Done is published (release),
// so a reader that sees Done (acquire) sees the result.
template <class Result>
class OneShotWorker {
 public:
  // onFailure turns anything that escaped the job into a result. notify runs after Done is set.
  OneShotWorker(std::function<Result()> job, std::function<Result(std::exception_ptr)> onFailure,
                std::function<void()> notify = nullptr)
      : thread_([this, job = std::move(job), onFailure = std::move(onFailure), notify = std::move(notify)] {
          try {
            result_ = job();
          } catch (...) {
            try {
              result_ = onFailure(std::current_exception());
            } catch (...) {
              result_ = Result{};
            }
          }
          done_.store(true, std::memory_order_release);
          if (notify) notify();
        }) {}
  ~OneShotWorker() { thread_.join(); }
  OneShotWorker(const OneShotWorker&) = delete;
  OneShotWorker& operator=(const OneShotWorker&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Valid once Done() is true.
  const Result& result() const { return result_; }

 private:
  Result result_{};
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: starts once the fields above exist
};

// The select thread's result: rows, Null (failure or no row set), or no object at all
// (neither a text nor a command).
struct SelectResult {
  enum class Kind { NoObject, Null, Rows };
  Kind kind = Kind::Null;
  RowSetPtr rows;
};

struct ExecuteResult {
  std::optional<std::string> idGroup;  // none: Null (no connection)
  bool success = false;
};

class TDataSelectThread {
 public:
  TDataSelectThread(SqlHelper& sql, std::string text, std::unique_ptr<Command> command,
                    std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }
  const SelectResult& Result() const { return worker_.result(); }

 private:
  OneShotWorker<SelectResult> worker_;
};

class TDataExecuteThread {
 public:
  // items may be null (the build failed); the list stays with the caller, alive until freed.
  TDataExecuteThread(SqlHelper& sql, std::unique_ptr<Command> command, ItemCommandList* items, std::string tableName,
                     std::string action, std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }
  const std::optional<std::string>& Result() const { return worker_.result().idGroup; }
  bool Success() const { return worker_.result().success; }

 private:
  OneShotWorker<ExecuteResult> worker_;
};

class TDataSelectJsonThread {
 public:
  TDataSelectJsonThread(SqlHelper& sql, std::string text, std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }
  const std::string& Result() const { return worker_.result(); }

 private:
  OneShotWorker<std::string> worker_;
};

// The page method's wait: 100 ms sleeps and one pass of the loop each, until the worker is
// done (a worker created with WakeLoop(loop) ends the sleep early).
template <class Worker>
platform::EventLoop::WaitResult WaitForWorker(platform::EventLoop& loop, const Worker& worker) {
  return loop.waitPumping([&worker] { return worker.Done(); }, 100);
}

inline std::function<void()> WakeLoop(platform::EventLoop& loop) {
  return [&loop] { loop.wake(); };
}

}  // namespace halvane
