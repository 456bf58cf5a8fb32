// winsim.node's functions for overlapped I/O: the pace of a port's far side,
// how its reads complete, stale last errors, and the log of requests.
#include "io.h"

#include <string>
#include <vector>

#include "arguments.h"
#include "winsim/control_io.h"

namespace {

namespace control = winsim::control;

// The port name, the first argument of every function here.
std::string Name(const Napi::CallbackInfo& info) { return winsim::Text(info, 0); }

// holdPeer(name, hold = true)
Napi::Value HoldPeer(const Napi::CallbackInfo& info) {
  bool hold = info.Length() < 2 || info[1].ToBoolean().Value();
  return Napi::Boolean::New(info.Env(), control::HoldPeer(Name(info), hold));
}

// writePieces(name, [count, ...])
Napi::Value WritePieces(const Napi::CallbackInfo& info) {
  if (!info[1].IsArray()) {
    throw Napi::TypeError::New(info.Env(),
                               "winsim: writePieces takes an array of counts");
  }
  Napi::Array counts = info[1].As<Napi::Array>();
  std::vector<DWORD> pieces;
  for (uint32_t i = 0; i < counts.Length(); ++i) {
    pieces.push_back(static_cast<DWORD>(counts.Get(i).ToNumber().Int64Value()));
  }
  return Napi::Boolean::New(info.Env(), control::WritePieces(Name(info), pieces));
}

// deferReads(name, defer = true)
Napi::Value DeferReads(const Napi::CallbackInfo& info) {
  bool defer = info.Length() < 2 || info[1].ToBoolean().Value();
  return Napi::Boolean::New(info.Env(), control::DeferReads(Name(info), defer));
}

// succeedWithError(functionName, code)
Napi::Value SucceedWithError(const Napi::CallbackInfo& info) {
  auto code = static_cast<DWORD>(info[1].ToNumber().Int64Value());
  control::SucceedWithError(Name(info), code);
  return info.Env().Undefined();
}

// ioCalls(): [{fn, fd, count}, ...] since the last look.
Napi::Value IoCalls(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::vector<control::IoCall> calls = control::TakeIoCalls();
  Napi::Array array = Napi::Array::New(env, calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    Napi::Object call = Napi::Object::New(env);
    call.Set("fn", calls[i].function);
    call.Set("fd", calls[i].fd);
    call.Set("count", static_cast<double>(calls[i].count));
    array.Set(static_cast<uint32_t>(i), call);
  }
  return array;
}

}  // namespace

void RegisterIo(Napi::Env env, Napi::Object exports) {
  exports.Set("holdPeer", Napi::Function::New(env, HoldPeer));
  exports.Set("writePieces", Napi::Function::New(env, WritePieces));
  exports.Set("deferReads", Napi::Function::New(env, DeferReads));
  exports.Set("succeedWithError", Napi::Function::New(env, SucceedWithError));
  exports.Set("ioCalls", Napi::Function::New(env, IoCalls));
}
