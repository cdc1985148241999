// Automatic exposure from the pipeline thread while another thread uses the exposure, gain and
// automatic-exposure setters of the same camera (also run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "emulated.h"

namespace {

class AutoExposureThreads : public Emulated {};

// The 0x3200 family's control pass writes its exposure through set_exposure, which takes the
// read lock again inside the pipeline's own, while another thread takes it for the setters.
TEST_F(AutoExposureThreads, PassesAndSettersRunSideBySide) {
    plug_camera("VXF3-210C,fps=0");
    ASSERT_EQ(CameraInit(0), 0);
    contexts[0].load()->flags.store(contexts[0].load()->flags.load() |
                                    FLAG_LIBRARY_AE);  // as a stored parameter group allows
    ASSERT_EQ(CameraSetAEC(0, true), 0);
    ASSERT_EQ(CameraSetAGC(0, true), 0);
    ASSERT_EQ(CameraSetExposure(0, 4000), 0);

    int size = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_COLOR), 0);
    std::atomic<bool> querying{true};
    std::atomic<int> failed_setters{0};
    // The other thread changes and reads what the pass reads and writes. Its calls send nothing
    // to the camera (the 0x3200 camera runs no exposure loop of its own), so that only the
    // library's fields are shared, not the USB transfers.
    std::thread setters([&] {
        for (int k = 0; querying; ++k) {
            double ms = 0;
            int value = 0;
            bool on = false;
            failed_setters += CameraSetAntiFlicker(0, k % 3) + CameraSetAETarget(0, 60 + k % 20) +
                              CameraGetExposureTime(0, &ms) + CameraGetExposure(0, &value) +
                              CameraGetGain(0, &value) + CameraGetAvg(0, &value) +
                              CameraGetAEC(0, &on) + CameraGetFrameRate(0, &on, &ms);
            if (k % 50 == 0) failed_setters += CameraSetAGC(0, k % 100 == 0);
        }
    });
    std::vector<unsigned char> picture(static_cast<size_t>(size));
    int queried = 0;
    for (int frame = 0; frame < 48; ++frame)
        queried += CameraQueryImage(0, picture.data(), &size, VEXACAP_FORMAT_COLOR) == 0;
    querying = false;
    setters.join();

    EXPECT_EQ(queried, 48);
    EXPECT_EQ(failed_setters, 0);
    int exposure = 0, gain = 0;
    ASSERT_EQ(CameraGetExposure(0, &exposure), 0);
    ASSERT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_GE(exposure, 1);
    EXPECT_GE(gain, 1);
    EXPECT_LE(gain, 255);
    CameraFree(0);
}

}  // namespace
