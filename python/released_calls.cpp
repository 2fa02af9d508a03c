#include "released_calls.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace py = pybind11;

namespace packscan::python {
namespace {

// The main thread runs Python's signal handlers; it is also the thread that
// finalises the interpreter, so it may always take the GIL back.
unsigned long mainThread = 0;

// How often a call on the main thread lets Python see a Ctrl-C.
constexpr long long kSignalPollNs = 10'000'000;

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<CallInFlight*> calls;  // released and not yet back
  int returning = 0;              // threads taking the GIL back
  bool exiting = false;           // the exit hook has run
};

// Never destroyed: threads parked when the process exits still hold it. A
// child made by fork gets a fresh one, as the calls of its parent's other
// threads do not exist in it.
Registry* registry = nullptr;

void freshRegistry() { registry = new Registry; }

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool onMainThread() { return PyThread_get_thread_ident() == mainThread; }

[[noreturn]] void parkForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// The scan's poll on the main thread: takes the GIL briefly and runs the
// signal handlers; a raised exception (KeyboardInterrupt) stops the scan and
// stays set for endReleased.
bool pollSignals(void* context) {
  CallInFlight& call = *static_cast<CallInFlight*>(context);
  const long long now = nowNs();
  if (now - call.lastPollNs < kSignalPollNs) return false;
  call.lastPollNs = now;
  PyEval_RestoreThread(call.thread);
  call.signalRaised = PyErr_CheckSignals() != 0;
  call.thread = PyEval_SaveThread();
  return call.signalRaised;
}

}  // namespace

void initReleasedCalls() {
  freshRegistry();
  pthread_atfork(nullptr, nullptr, freshRegistry);
  mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  py::module_::import("atexit").attr("register")(py::cpp_function(&stopCallsAtExit));
}

void beginReleased(CallInFlight& call) {
  call.onMainThread = onMainThread();
  call.stop = {&call.requested, call.onMainThread ? pollSignals : nullptr, &call};
  call.lastPollNs = nowNs();
  {
    std::lock_guard lock(registry->mutex);
    if (registry->exiting && !call.onMainThread)
      throw CallStopped{"the interpreter is shutting down, so no scan starts on another thread"};
    registry->calls.insert(&call);
  }
  call.thread = PyEval_SaveThread();
}

void endReleased(CallInFlight& call) {
  Registry& r = *registry;
  {
    std::unique_lock lock(r.mutex);
    r.calls.erase(&call);
    if (!call.onMainThread && (r.exiting || interpreterFinalizing())) {
      r.changed.notify_all();
      lock.unlock();
      parkForever();
    }
    ++r.returning;
  }
  PyEval_RestoreThread(call.thread);
  {
    std::lock_guard lock(r.mutex);
    --r.returning;
  }
  r.changed.notify_all();
  if (call.signalRaised) throw py::error_already_set();
}

int stopAllCalls() {
  std::lock_guard lock(registry->mutex);
  for (CallInFlight* call : registry->calls) call->requested.store(true);
  return static_cast<int>(registry->calls.size());
}

void stopCallsAtExit() {
  Registry& r = *registry;
  {
    std::lock_guard lock(r.mutex);
    r.exiting = true;
    for (CallInFlight* call : r.calls) call->requested.store(true);
  }
  PyThreadState* thread = PyEval_SaveThread();
  {
    std::unique_lock lock(r.mutex);
    // A thread already on its way back must hold the GIL before the
    // interpreter finalises; after `exiting` no other sets out.
    r.changed.wait(lock, [&] { return r.returning == 0; });
    // The stopped scans end at their next check, a few milliseconds away, and
    // park; they should not be computing while the process exits.
    r.changed.wait_for(lock, std::chrono::seconds(2), [&] { return r.calls.empty(); });
  }
  PyEval_RestoreThread(thread);
}

}  // namespace packscan::python
