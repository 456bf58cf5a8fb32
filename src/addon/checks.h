// Argument checks of the JavaScript entries. Each entry reads as its list of
// checks: a failing one throws the TypeError with its message, and the
// function trampoline hands it to JavaScript before anything is queued.
#ifndef TARNWICK_ADDON_CHECKS_H_
#define TARNWICK_ADDON_CHECKS_H_

#include <napi.h>

#include <cstdint>

namespace tarnwick {

namespace message {
constexpr const char* kFirstString = "First argument must be a string";
constexpr const char* kFirstInt = "First argument must be an int";
constexpr const char* kFirstFd = "First argument must be a fd";
constexpr const char* kFirstFunction = "First argument must be a function";
constexpr const char* kSecondObject = "Second argument must be an object";
constexpr const char* kSecondFunction = "Second argument must be a function";
constexpr const char* kSecondBuffer = "Second argument must be a buffer";
constexpr const char* kBaudRateMissing = "\"baudRate\" must be set on options object";
constexpr const char* kThirdFunction = "Third argument must be a function";
constexpr const char* kThirdInt = "Third argument must be an int";
constexpr const char* kFourthInt = "Fourth argument must be an int";
constexpr const char* kReadRange =
    "'bytesToRead' + 'offset' cannot be larger than the buffer's length";
constexpr const char* kFifthFunction = "Fifth argument must be a function";
constexpr const char* kOffsetNegative = "'offset' cannot be negative";
constexpr const char* kBytesToReadNegative = "'bytesToRead' cannot be negative";
}  // namespace message

[[noreturn]] void ThrowTypeError(Napi::Env env, const char* message);

// Each returns the argument, converted where the check allows it, or throws.
Napi::String RequireString(const Napi::CallbackInfo& info, size_t index,
                           const char* message);
Napi::Number RequireNumber(const Napi::CallbackInfo& info, size_t index,
                           const char* message);
Napi::Function RequireFunction(const Napi::CallbackInfo& info, size_t index,
                               const char* message);
// An object or a function (null fails), coerced to an object.
Napi::Object RequireObject(const Napi::CallbackInfo& info, size_t index,
                           const char* message);
// An object that Node-API says is a buffer: a Buffer or any typed array.
Napi::Object RequireBuffer(const Napi::CallbackInfo& info, size_t index,
                           const char* message);

// A key on the options object, own or inherited, whatever its value.
void RequireKey(const Napi::CallbackInfo& info, const Napi::Object& options,
                const char* key, const char* message);

// A count argument: a number, as a 64-bit integer, that must not be negative
// (`negative` is the TypeError's message then).
int64_t RequireCount(const Napi::CallbackInfo& info, size_t index, const char* message,
                     const char* negative);

// The fd argument: a number, taken as a 32-bit integer.
int32_t RequireFd(const Napi::CallbackInfo& info, size_t index, const char* message);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_CHECKS_H_
