/*
 * Lists PulseAudio sinks by running a private main loop: it connects without spawning a server,
 * then, once the context is ready, asks for the server info and the sink list together. The
 * callbacks fill a shared Query, and the function returns when both answers have finished, a
 * failure shows up, or the deadline passes.
 */
#include "platform/player/pulse_sinks.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <memory>

namespace player {

namespace {

struct Query {
  std::vector<PulseSink> sinks;
  std::string defaultSink;
  bool serverDone = false;
  bool sinksDone = false;
  bool failed = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* q = static_cast<Query*>(user);
  if (info && info->default_sink_name) q->defaultSink = info->default_sink_name;
  q->serverDone = true;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  // eol is positive at the end of the list and negative on an error; either way the list is
  // finished.
  if (eol != 0) {
    if (eol < 0) q->failed = true;
    q->sinksDone = true;
    return;
  }
  q->sinks.push_back({info->name ? info->name : "",
                      info->description ? info->description : "", false});
}

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};

}  // namespace

std::optional<std::vector<PulseSink>> ListPulseSinks(int timeoutMillis) {
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  // Declared after the loop, so it is destroyed first and disconnects while the loop it uses still
  // exists.
  std::unique_ptr<pa_context, ContextFree> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "player-devices"));
  if (!context) return std::nullopt;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  Query query;
  bool asked = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // A bounded poll keeps the wait within the deadline.
    if (pa_mainloop_prepare(loop.get(), 20000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
        pa_mainloop_dispatch(loop.get()) < 0)
      return std::nullopt;
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (!PA_CONTEXT_IS_GOOD(state)) return std::nullopt;
    // Requests go out only once, on the first pass that sees READY; the operations are released at
    // once because completion is read from the Query flags.
    if (state == PA_CONTEXT_READY && !asked) {
      asked = true;
      if (pa_operation* op = pa_context_get_server_info(context.get(), onServerInfo, &query))
        pa_operation_unref(op);
      else
        return std::nullopt;
      if (pa_operation* op = pa_context_get_sink_info_list(context.get(), onSinkInfo, &query))
        pa_operation_unref(op);
      else
        return std::nullopt;
    }
    if (query.failed) return std::nullopt;
    if (query.serverDone && query.sinksDone) {
      // The default is marked only after both answers have arrived, since they can come in either
      // order.
      for (PulseSink& sink : query.sinks) sink.isDefault = sink.name == query.defaultSink;
      return query.sinks;
    }
  }
  return std::nullopt;
}

}  // namespace player
