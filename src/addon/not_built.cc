/*
 * Queues a record whose only work is to fail, so the callback gets an error naming the function.
 */
#include "addon/not_built.h"

#include <memory>
#include <string>

#include "addon/baton.h"

namespace tarnwick {
namespace {

class NotBuiltBaton : public Baton {
 public:
  NotBuiltBaton(const Napi::Function& callback, const char* function)
      : Baton(callback, "NotBuiltBaton"), function_(function) {}

 private:
  void Execute() override { SetError(function_ + " is not built yet"); }
  // A copy, so the caller's text need not outlive the queued work.
  std::string function_;
};

}  // namespace

void QueueNotBuilt(const Napi::Function& callback, const char* function) {
  Baton::Submit(std::make_unique<NotBuiltBaton>(callback, function));
}

}  // namespace tarnwick
