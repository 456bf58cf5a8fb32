// Bytes per element of each typed-array type.
#ifndef TARNWICK_ADDON_ELEMENT_SIZE_H_
#define TARNWICK_ADDON_ELEMENT_SIZE_H_

#include <js_native_api_types.h>

#include <cstddef>

namespace tarnwick {

// 0 for a type it does not know: such an array's bytes cannot be counted.
size_t ElementSize(napi_typedarray_type type);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_ELEMENT_SIZE_H_
