// winsim.node's functions for overlapped I/O: the pace of a port's far side,
// how its reads complete, stale last errors, and the log of requests.
#include <string>
#include <vector>

#include "addon.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// holdPeer(name, hold = true)
Napi::Value HoldPeer(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::HoldPeer(Text(info, 0), On(info, 1)));
}

// writePieces(name, [count, ...])
Napi::Value WritePieces(const Napi::CallbackInfo& info) {
  std::vector<DWORD> pieces = List(info, 1, [](const Napi::Value& count) {
    return static_cast<DWORD>(count.ToNumber().Int64Value());
  });
  return Napi::Boolean::New(info.Env(), control::WritePieces(Text(info, 0), pieces));
}

// deferReads(name, defer = true)
Napi::Value DeferReads(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::DeferReads(Text(info, 0), On(info, 1)));
}

// succeedWithError(functionName, code)
Napi::Value SucceedWithError(const Napi::CallbackInfo& info) {
  control::SucceedWithError(Text(info, 0), Bits(info, 1));
  return info.Env().Undefined();
}

// ioCalls(): [{fn, fd, count}, ...] since the last look.
Napi::Value IoCalls(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return ArrayOf(env, control::TakeIoCalls(), [&](const control::IoCall& c) {
    Napi::Object call = Napi::Object::New(env);
    call.Set("fn", c.function);
    call.Set("fd", c.fd);
    call.Set("count", static_cast<double>(c.count));
    return call;
  });
}

}  // namespace

void RegisterIo(Napi::Env env, Napi::Object exports) {
  exports.Set("holdPeer", Napi::Function::New(env, HoldPeer));
  exports.Set("writePieces", Napi::Function::New(env, WritePieces));
  exports.Set("deferReads", Napi::Function::New(env, DeferReads));
  exports.Set("succeedWithError", Napi::Function::New(env, SucceedWithError));
  exports.Set("ioCalls", Napi::Function::New(env, IoCalls));
}

}  // namespace winsim
