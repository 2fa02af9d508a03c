// Long calls of the module run without the GIL, can be stopped, and never
// return into an interpreter that is shutting down.
//
// A thread that takes the GIL back while the interpreter finalises is ended
// by CPython with pthread_exit, which unwinds through C++ frames and aborts
// the process. So the module counts the calls in flight; its exit hook (an
// atexit function, which runs before the interpreter starts to finalise)
// stops them, waits for every thread already on its way back into Python,
// and from then on a thread coming back parks instead, until the process ends.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "model/run_events.h"

namespace packscan::python {

// Raised when a call was stopped by stopAllCalls or by the interpreter's exit.
struct CallStopped {
  std::string message;
};

// One call in flight: its stop flag and, on the main thread, a poll that
// runs Python's signal handlers about every 10 ms (Ctrl-C raises
// KeyboardInterrupt there and stops the call).
struct CallInFlight {
  std::atomic<bool> requested{false};
  bool onMainThread = false;
  PyThreadState* thread = nullptr;  // while the GIL is released
  long long lastPollNs = 0;
  bool signalRaised = false;
  ScanStop stop;
};

// Sets up the registry of calls, the main thread and the exit hook; once, at import.
void initReleasedCalls();

// Registers the call and releases the GIL (throws CallStopped when the
// interpreter is already shutting down on another thread).
void beginReleased(CallInFlight& call);

// Takes the GIL back, or parks the thread for good when the interpreter is
// shutting down. Then raises the Python error of the poll (KeyboardInterrupt)
// if there was one.
void endReleased(CallInFlight& call);

// Sets the stop flag of every call in flight; gives how many there were.
int stopAllCalls();

// The exit hook: stops every call and waits until no thread is taking the GIL back.
void stopCallsAtExit();

// Runs work(const ScanStop&) without the GIL; exceptions of the work are
// raised once the GIL is held again.
template <class Work>
auto runReleased(Work&& work) {
  CallInFlight call;
  beginReleased(call);
  std::exception_ptr failed;
  decltype(work(call.stop)) result{};
  try {
    result = work(call.stop);
  } catch (...) {
    failed = std::current_exception();
  }
  endReleased(call);
  if (failed) std::rethrow_exception(failed);
  return result;
}

}  // namespace packscan::python
