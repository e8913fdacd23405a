/*
 * Pairs the native correction function with the native function that releases its text.
 */
#include "post_processing/on_device_correction.hpp"

#include "zarqo/text_correction.h"

namespace corvane::post_processing {

OnDeviceCorrection default_on_device_correction() {
  return OnDeviceCorrection{zarqo_text_correct, zarqo_text_free};
}

}  // namespace corvane::post_processing
