// The base of the requests that call back through a libuv async handle of
// their own rather than through the host's pool (each binding's read, write
// and drain engines): their failure text, their JavaScript side and the
// callback. Each binding binds the handle and decides who ends the request;
// what the callback gets and how it is called is the same on every system.
#ifndef TARNWICK_ADDON_ASYNC_REQUEST_H_
#define TARNWICK_ADDON_ASYNC_REQUEST_H_

#include <napi.h>
#include <uv.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "addon/comm_error.h"

namespace tarnwick {

using IoArguments = std::vector<napi_value>;

// The calling environment's own loop, the main thread's or a Worker's, where
// a request binds its async handle. Throws the Node-API failure.
uv_loop_t* LoopOf(Napi::Env env);

class AsyncRequest {
 public:
  virtual ~AsyncRequest();
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // Formats `label` with the system's `code` (GetLastError(), errno), taken
  // right after the failure.
  void Fail(const char* label, uint32_t code);
  // A failure that is no system code's: `text` is the whole message.
  void FailWithText(const char* text);
  bool Failed() const { return errorText_[0] != '\0'; }

 protected:
  // `className` names the async resource, "node-tarnwick:" + className.
  // `keep`, when given, is held strongly until the JavaScript side is let go.
  AsyncRequest(const Napi::Function& callback, const char* className,
               Napi::Object keep = Napi::Object());

  // The callback's arguments, on the JavaScript thread: the Error alone or
  // null alone, unless a request answers more.
  virtual IoArguments Results(Napi::Env env);
  // The Error made from the failure, with what the system says of its code.
  Napi::Value ErrorValue(Napi::Env env);
  Napi::Object Kept() const { return keepRef_.Value(); }

  // On the JavaScript thread, once: the callback with Results. Nothing is
  // called when the arguments cannot be made.
  void CallBack();
  // On the JavaScript thread only: lets go of the callback, what is kept and
  // the async context. Nothing calls back after this.
  void ReleaseJavaScript();

  ErrorText errorText_ = {};

 private:
  uint32_t code_ = 0;
  Napi::FunctionReference callbackRef_;
  Napi::ObjectReference keepRef_;
  std::unique_ptr<Napi::AsyncContext> context_;
};

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_ASYNC_REQUEST_H_
