// The camera behaviour the library is built for. The x86-64 and the aarch64 flavour differ in a
// few sensor details (exposure remaps, a gain shift, trigger groups and pauses), the bulk transfer
// cap, the largest gamma, the software binning of CameraISP and trigger_shot_ex. The build option
// VEXACAP_FLAVOUR picks one (by default that of the target processor) whatever CPU the code is
// built for or runs on, so that both are built and tested on one host; the SIMD kernels of
// lib/image/ follow the real CPU instead.
#pragma once

#if !defined(VEXACAP_FLAVOUR_AARCH64)
#error "VEXACAP_FLAVOUR_AARCH64 (0 or 1) comes from the build option VEXACAP_FLAVOUR"
#endif

enum class Flavour { x86_64, aarch64 };

constexpr Flavour FLAVOUR = VEXACAP_FLAVOUR_AARCH64 ? Flavour::aarch64 : Flavour::x86_64;
