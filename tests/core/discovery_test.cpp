// Discovery without a device: the product id of an open slot comes from the catalogue row alone.
#include "core/areas/discovery.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base/catalogue.h"
#include "core/base/context.h"

TEST(Discovery, ProductIdOfAnOpenSlotFromItsCatalogueRow) {
    auto ctx = std::make_unique<CameraContext>();  // no handle: nothing may be sent
    contexts[7].store(ctx.get());
    const struct {
        int index;
        int model_index;
        int result;
        int code;  // -7: none stored
    } cases[] = {
        {7, find_model_by_pid(0x3500), 0x3500, -7},
        {7, 0, PID[0], -7},
        {7, MODEL_COUNT - 1, PID[MODEL_COUNT - 1], -7},
        {7, MODEL_COUNT, -1, VEXACAP_ERROR_NOT_SUPPORTED},  // no row: never read past the table
        {7, -1, -1, VEXACAP_ERROR_NOT_SUPPORTED},
        {8, 0, -1, VEXACAP_ERROR_NO_CAMERA},
        {256, 0, -1, VEXACAP_ERROR_INDEX},
        {-1, 0, -1, VEXACAP_ERROR_INDEX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " row " << c.model_index);
        ctx->model_index = c.model_index;
        set_error(-7);
        EXPECT_EQ(get_camera_pid(c.index), c.result);
        EXPECT_EQ(get_last_error(), c.code);
    }
    contexts[7].store(nullptr);
}
