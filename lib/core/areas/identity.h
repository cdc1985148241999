// A camera's identity and abilities in one record (include/vexacap_identity.h): from the context
// of an open camera, or read from an attached one without opening it.
#pragma once

#include "vexacap_identity.h"

// The camera open in slot `index`; no transfer. Codes 1, 3, 2 for a null record.
[[nodiscard]] bool get_identity(int index, CameraIdentity* identity);
// The index-th attached camera. Codes as get_camera_name, 2 for a null record, 5 for fewer
// cameras than index + 1, 4 when it left the bus between the lookup and the reads.
[[nodiscard]] bool get_attached_identity(int index, CameraIdentity* identity);
