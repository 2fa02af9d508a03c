#include "model/run_events.h"

#include <stdexcept>

namespace packscan {

void addObserver(RunContext& context, RunObserver observer) {
  if (context.observerCount == RunContext::kMaxObservers) throw std::logic_error("too many observers of one run");
  context.observers[static_cast<std::size_t>(context.observerCount++)] = observer;
}

void report(const RunContext& context, const RunEvent& event) {
  for (int k = 0; k < context.observerCount; ++k) {
    const RunObserver& observer = context.observers[static_cast<std::size_t>(k)];
    if (observer.notify) observer.notify(event, observer.context);
  }
}

void checkStop(const RunContext& context) {
  const ScanStop* stop = context.stop;
  if (!stop) return;
  const bool requested = stop->requested && stop->requested->load(std::memory_order_relaxed);
  if (requested || (stop->poll && stop->poll(stop->context)))
    throw RunFailure{FailureKind::Stopped, "the scan was stopped before it finished"};
}

void warn(const RunContext& context, const RunWarning& warning) { report(context, WarningRaised{&warning}); }

RunObserver warningPrinter(const MessageSink& sink) {
  return {[](const RunEvent& event, void* context) {
            if (const auto* raised = std::get_if<WarningRaised>(&event))
              printWarning(*static_cast<const MessageSink*>(context), raised->warning->text);
          },
          const_cast<MessageSink*>(&sink)};
}

}  // namespace packscan
