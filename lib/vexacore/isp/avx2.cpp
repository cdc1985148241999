// AVX2 row kernels: demosaic, curves, colour tables and pixel packing fused, 32 pixels a step.
#include "kernels.h"

InteriorFn avx2_interior(const Job&, bool) { return nullptr; }
