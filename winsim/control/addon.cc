// winsim.node: the stand-in's control side for JavaScript tests. It links the
// same libwinsim.so as the addon under test, so both see one state.
#include "addon.h"

#include <napi.h>

#include "winsim/control.h"

namespace winsim {
namespace {

// clang-format off
#define DCB_FIELDS(X)                                                              \
  X(DCBlength) X(BaudRate)                                                         \
  X(fBinary) X(fParity) X(fOutxCtsFlow) X(fOutxDsrFlow) X(fDtrControl)             \
  X(fDsrSensitivity) X(fTXContinueOnXoff) X(fOutX) X(fInX) X(fErrorChar) X(fNull)  \
  X(fRtsControl) X(fAbortOnError) X(fDummy2) X(wReserved) X(XonLim) X(XoffLim)     \
  X(ByteSize) X(Parity) X(StopBits) X(XonChar) X(XoffChar) X(ErrorChar)            \
  X(EofChar) X(EvtChar) X(wReserved1)
// clang-format on

Napi::Object FromDcb(Napi::Env env, const DCB& dcb) {
  Napi::Object object = Napi::Object::New(env);
// The list expands to one Set per field, and #name makes the property name the field's own
// spelling. FromDcb and MergeDcb share the list, so a field added there is both reported and
// settable.
#define SET_FIELD(name) object.Set(#name, static_cast<double>(dcb.name));
  DCB_FIELDS(SET_FIELD)
#undef SET_FIELD
  return object;
}

// Fields missing from `object` keep their value in `dcb`.
void MergeDcb(const Napi::Object& object, DCB* dcb) {
// The value passes through int64, which holds a negative char such as -1 and a DWORD such as
// 4294967295 exactly, before the cast to the field's type. A key that is present but undefined
// does not count as missing: it becomes NaN, and then 0.
#define GET_FIELD(name)                                                              \
  if (object.Has(#name)) {                                                           \
    dcb->name =                                                                      \
        static_cast<decltype(dcb->name)>(object.Get(#name).ToNumber().Int64Value()); \
  }
  DCB_FIELDS(GET_FIELD)
#undef GET_FIELD
}

Napi::Object FromTimeouts(Napi::Env env, const COMMTIMEOUTS& t) {
  Napi::Object object = Napi::Object::New(env);
  // The fields are unsigned and stay so in JavaScript: MAXDWORD arrives as 4294967295, not -1.
  object.Set("ReadIntervalTimeout", t.ReadIntervalTimeout);
  object.Set("ReadTotalTimeoutMultiplier", t.ReadTotalTimeoutMultiplier);
  object.Set("ReadTotalTimeoutConstant", t.ReadTotalTimeoutConstant);
  object.Set("WriteTotalTimeoutMultiplier", t.WriteTotalTimeoutMultiplier);
  object.Set("WriteTotalTimeoutConstant", t.WriteTotalTimeoutConstant);
  return object;
}

// reset(): what the test armed for itself, put back (see control::Reset).
Napi::Value Reset(const Napi::CallbackInfo& info) {
  control::Reset();
  return info.Env().Undefined();
}

Napi::Value AddPort(const Napi::CallbackInfo& info) {
  // The boolean is the control call's own answer, handed on for the test to check. addPair,
  // removePort and unplug report the same way.
  return Napi::Boolean::New(info.Env(), control::AddPort(Text(info, 0)));
}

Napi::Value AddPair(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::AddPair(Text(info, 0), Text(info, 1)));
}

Napi::Value RemovePort(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::RemovePort(Text(info, 0)));
}

// unplug(name, code): the device goes away; its pending and later reads and
// writes fail with `code`.
Napi::Value Unplug(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::Unplug(Text(info, 0), Bits(info, 1)));
}

// fail(functionName, code, {count = 1, skip = 0})
Napi::Value Fail(const Napi::CallbackInfo& info) {
  std::string function = Text(info, 0);
  DWORD code = Bits(info, 1);
  int count = 1;
  int skip = 0;
  // A missing third argument reads as undefined, so the defaults stand. Each key applies on its
  // own: {skip: 2} passes on a count of 1 and a skip of 2.
  if (info[2].IsObject()) {
    Napi::Object options = info[2].As<Napi::Object>();
    if (options.Has("count")) count = options.Get("count").ToNumber().Int32Value();
    if (options.Has("skip")) skip = options.Get("skip").ToNumber().Int32Value();
  }
  control::FailCalls(function, code, count, skip);
  return info.Env().Undefined();
}

// hideProc(name, hide = true)
Napi::Value HideProc(const Napi::CallbackInfo& info) {
  control::HideProc(Text(info, 0), On(info, 1));
  return info.Env().Undefined();
}

Napi::Value HighHandles(const Napi::CallbackInfo& info) {
  // Unlike the switches that default to true, this one converts its argument directly, so
  // highHandles() without an argument turns the setting off.
  control::SetHighHandleValues(info[0].ToBoolean().Value());
  return info.Env().Undefined();
}

// holdThreads(hold = true)
Napi::Value HoldThreads(const Napi::CallbackInfo& info) {
  control::HoldThreads(On(info, 0));
  return info.Env().Undefined();
}

// holdRoutines(hold = true)
Napi::Value HoldRoutines(const Napi::CallbackInfo& info) {
  control::HoldRoutines(On(info, 0));
  return info.Env().Undefined();
}

// handleCalls(): [{fn, fd}, ...] since the last look.
Napi::Value HandleCalls(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // The lambda makes one {fn, fd} object from each recorded call, and ArrayOf gathers them. Taking
  // the calls uses them up, so a test that needs the list twice must keep it.
  return ArrayOf(env, control::TakeHandleCalls(), [&](const control::HandleCall& c) {
    Napi::Object call = Napi::Object::New(env);
    call.Set("fn", c.function);
    call.Set("fd", c.fd);
    return call;
  });
}

Napi::Value Counters(const Napi::CallbackInfo& info) {
  // One call fills the whole struct, and the object is built from that copy. The type needs its
  // control:: because the function around it has the same name.
  control::Counters c = control::GetCounters();
  Napi::Object object = Napi::Object::New(info.Env());
  object.Set("handles", c.handles);
  object.Set("ports", c.ports);
  object.Set("threads", c.threads);
  object.Set("events", c.events);
  object.Set("keys", c.keys);
  object.Set("deviceSets", c.deviceSets);
  object.Set("pending", c.pending);
  return object;
}

Napi::Value LastCreateFile(const Napi::CallbackInfo& info) {
  control::CreateFileCall call = control::LastCreateFile();
  // Null tells a test that no call was recorded, which an object full of zeros would not.
  if (!call.made) return info.Env().Null();
  Napi::Object object = Napi::Object::New(info.Env());
  object.Set("path", call.path);
  object.Set("access", call.access);
  object.Set("shareMode", call.shareMode);
  object.Set("creation", call.creation);
  object.Set("flags", call.flags);
  return object;
}

Napi::Value Port(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  control::PortView view;
  // A name that ViewPort does not find gives null, and `view` is then never read.
  if (!control::ViewPort(Text(info, 0), &view)) return env.Null();
  Napi::Object object = Napi::Object::New(env);
  object.Set("dcb", FromDcb(env, view.dcb));
  // Null unless view.offered is set, so a test can tell "nothing offered" from an offered DCB
  // whose fields are all zero.
  object.Set("offeredDcb",
             view.offered ? Napi::Value(FromDcb(env, view.offeredDcb)) : env.Null());
  object.Set("timeouts", FromTimeouts(env, view.timeouts));
  object.Set("purges", Numbers(env, view.purges));
  object.Set("shareModes", Numbers(env, view.shareModes));
  // The counts travel as doubles, which hold whole numbers exactly up to 2^53.
  object.Set("received", static_cast<double>(view.received));
  object.Set("transmitted", static_cast<double>(view.transmitted));
  return object;
}

// setDcb(name, {field: value, ...}): changes what the driver reports.
Napi::Value SetDcb(const Napi::CallbackInfo& info) {
  std::string name = Text(info, 0);
  control::PortView view;
  // Reading the current DCB first is what lets a test name only the fields it changes: {BaudRate:
  // 9600} leaves the others as they were. An unknown port, or a second argument that is no object,
  // gives false and sets nothing.
  if (!control::ViewPort(name, &view) || !info[1].IsObject()) {
    return Napi::Boolean::New(info.Env(), false);
  }
  // This changes only the local view. The port sees the new values through SetPortDcb below.
  MergeDcb(info[1].As<Napi::Object>(), &view.dcb);
  return Napi::Boolean::New(info.Env(), control::SetPortDcb(name, view.dcb));
}

Napi::Value PeerWrite(const Napi::CallbackInfo& info) {
  // The vector owns its bytes, so PeerWrite does not work on memory that belongs to JavaScript.
  std::vector<uint8_t> bytes = Bytes(info[1], "the bytes");
  return Napi::Boolean::New(info.Env(), control::PeerWrite(Text(info, 0), bytes));
}

Napi::Value PeerRead(const Napi::CallbackInfo& info) {
  std::vector<uint8_t> bytes = control::PeerRead(Text(info, 0));
  // Copied because the vector is destroyed on return, while the Buffer lives on until JavaScript
  // drops it.
  return Napi::Buffer<uint8_t>::Copy(info.Env(), bytes.data(), bytes.size());
}

// Runs for each environment that loads the module, so the main thread and a Worker get function
// objects of their own.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("reset", Napi::Function::New(env, Reset));
  exports.Set("addPort", Napi::Function::New(env, AddPort));
  exports.Set("addPair", Napi::Function::New(env, AddPair));
  exports.Set("removePort", Napi::Function::New(env, RemovePort));
  exports.Set("unplug", Napi::Function::New(env, Unplug));
  exports.Set("fail", Napi::Function::New(env, Fail));
  exports.Set("hideProc", Napi::Function::New(env, HideProc));
  exports.Set("highHandles", Napi::Function::New(env, HighHandles));
  exports.Set("holdThreads", Napi::Function::New(env, HoldThreads));
  exports.Set("holdRoutines", Napi::Function::New(env, HoldRoutines));
  exports.Set("handleCalls", Napi::Function::New(env, HandleCalls));
  exports.Set("counters", Napi::Function::New(env, Counters));
  exports.Set("lastCreateFile", Napi::Function::New(env, LastCreateFile));
  exports.Set("port", Napi::Function::New(env, Port));
  exports.Set("setDcb", Napi::Function::New(env, SetDcb));
  exports.Set("peerWrite", Napi::Function::New(env, PeerWrite));
  exports.Set("peerRead", Napi::Function::New(env, PeerRead));
  // The remaining controls are added to the same exports object, so a name used twice would
  // replace the earlier function.
  RegisterLines(env, exports);
  RegisterIo(env, exports);
  RegisterListing(env, exports);
  return exports;
}

}  // namespace
}  // namespace winsim

using winsim::Init;
// The macro pastes the function's name into an identifier of its own, so it cannot take
// winsim::Init. The using-declaration above gives it the plain name.
NODE_API_MODULE(winsim, Init)
