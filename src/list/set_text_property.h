// Puts wide text on a result object as a JavaScript string, or undefined
// when the text is empty, so that every key is present either way.
#ifndef TARNWICK_LIST_SET_TEXT_PROPERTY_H_
#define TARNWICK_LIST_SET_TEXT_PROPERTY_H_

#include <napi.h>

#include "list/wide_text.h"

namespace tarnwick {

void SetTextProperty(Napi::Object object, const char* key, const WideText& text);

}  // namespace tarnwick

#endif  // TARNWICK_LIST_SET_TEXT_PROPERTY_H_
