// The virtual camera: a camera slot without a device, for running the pipeline on raw frames
// that the application supplies.
#pragma once

#include "VexaCap.h"

// Creates the virtual camera of the model with `product_id` (the last catalogue row with it,
// row 0 when none) in slot `index`, with the settings of `param` or, when null, the default
// record. Codes: 1, 6 (slot in use); 4 when memory runs out. Settings that their setter
// refuses keep the bring-up value and do not fail the creation.
[[nodiscard]] bool init_camera_virtual(int index, int product_id, const ISPParam* param);
