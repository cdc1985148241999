// The register protocol against an emulated camera: every request's fields as the camera logs
// them, replies, flash chunks, retries, the ISP firmware gate, and an unplugged camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "emulated.h"
#include "vexausb/vexausb.h"

namespace {

using Clock = std::chrono::steady_clock;

// A context made by hand the way bring-up makes one: a handle from a fresh enumeration, the
// identity read through it, the slot published. The other handles are closed.
class OpenedCamera {
  public:
    OpenedCamera(int slot, const vexasim::Camera& cam)
        : OpenedCamera(slot, cam.product_id(), cam.real_product_id()) {}
    OpenedCamera(int slot, int product_id, int real_product_id) : slot_(slot) {
        int devices = vexausb_open();
        for (int position = 0; position < devices; ++position)
            if (vexausb::vexadev[position].product_id == product_id) {
                ctx_->handle = vexausb_gethandle(position);
                vexausb_close_all_except(position);
                break;
            }
        EXPECT_NE(ctx_->handle, nullptr) << "camera not enumerated";
        ctx_->model_index = find_model_by_pid(real_product_id);
        EXPECT_TRUE(read_firmware_version_raw(ctx_->handle, &ctx_->firmware_version));
        contexts[slot_].store(ctx_.get());
    }
    ~OpenedCamera() {
        contexts[slot_].store(nullptr);
        vexausb_close(ctx_->handle);
    }
    CameraContext& ctx() { return *ctx_; }

  private:
    int slot_;
    std::unique_ptr<CameraContext> ctx_ = std::make_unique<CameraContext>();
};

struct Expected {
    bool in;
    uint8_t request;
    uint16_t value, index, length;
    std::vector<uint8_t> data;  // checked for OUT requests
};

void expect_request(const vexasim::RequestRecord& r, const Expected& e) {
    EXPECT_EQ(r.in, e.in);
    EXPECT_EQ(r.request, e.request);
    EXPECT_EQ(r.value, e.value);
    EXPECT_EQ(r.index, e.index);
    EXPECT_EQ(r.length, e.length);
    if (!e.in) {
        EXPECT_EQ(r.data, e.data);
    }
}

constexpr int SLOT = 3;

class Protocol : public Emulated {};

// A device that answers each vendor IN request with bytes a test sets, so that replies of every
// length can be tried; OUT requests succeed. It never streams.
class ScriptedDevice : public vexasim::UsbDevice {
  public:
    void reply(uint8_t request, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_[request] = std::move(bytes);
    }
    int requests_of(uint8_t request) {
        std::lock_guard<std::mutex> hold(mutex_);
        return counts_[request];
    }
    // While mute, requests are left unanswered, as by a hung camera.
    void set_mute(bool mute) {
        std::lock_guard<std::mutex> hold(mutex_);
        mute_ = mute;
    }
    uint16_t vendor_id() const override { return camera_vendor_id; }
    uint16_t product_id() const override { return 0x0130; }
    bool super_speed() const override { return false; }
    int control(const vexasim::ControlSetup& setup, uint8_t* data) override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_[setup.request];
        if (mute_) return CONTROL_NO_ANSWER;
        if (!(setup.request_type & 0x80)) return setup.length;
        const std::vector<uint8_t>& bytes = replies_[setup.request];
        size_t n = std::min<size_t>(bytes.size(), setup.length);
        if (n) std::memcpy(data, bytes.data(), n);
        return int(n);
    }
    vexasim::BulkReply bulk_in(uint8_t, uint8_t*, size_t, vexasim::Clock::time_point now) override {
        return {vexasim::BulkReply::Kind::wait, 0, now + std::chrono::seconds(1)};
    }
    void set_wake(std::function<void()>) override {}

  private:
    std::mutex mutex_;
    std::map<uint8_t, std::vector<uint8_t>> replies_;
    std::map<uint8_t, int> counts_;
    bool mute_ = false;
};

}  // namespace

TEST_F(Protocol, EveryAccessSendsItsRequest) {
    vexasim::Camera& cam = plug_camera("VXU2-130C,fw=0x8320");
    OpenedCamera opened(SLOT, cam);
    cam.set_sensor_register(0x3012, 0x1234);
    cam.set_isp_register(21, 0x0A5A);
    cam.eeprom_write(0x1D00, {0x9A});

    unsigned value = 0;
    unsigned char byte = 0;
    const struct {
        const char* what;
        std::function<bool()> call;
        Expected request;
        std::function<bool()> effect;  // what the camera or the caller now holds
    } cases[] = {
        {"sccb_read",
         [&] { return sccb_read(SLOT, 0, 0x3012, &value, 0); },
         {true, 0xA7, 0, 0x3012, 10, {}},
         [&] { return value == 0x1234; }},
        {"sccb_write",
         [&] { return sccb_write(SLOT, 0, 0x3012, 0xBEEF, 0); },
         {false, 0xA6, 0xBEEF, 0x3012, 0, {}},
         [&] { return cam.sensor_register(0x3012) == 0xBEEF; }},
        {"sccb_write_raw",
         [&] { return sccb_write_raw(opened.ctx().handle, 0x3014, 0x0077); },
         {false, 0xA6, 0x0077, 0x3014, 0, {}},
         [&] { return cam.sensor_register(0x3014) == 0x0077; }},
        {"sccb_write keeps 16 bits",
         [&] { return sccb_write(SLOT, 0, 0x13013, 0x1F00D, 0); },
         {false, 0xA6, 0xF00D, 0x3013, 0, {}},
         [&] { return cam.sensor_register(0x3013) == 0xF00D; }},
        {"isp_read",
         [&] { return isp_read(SLOT, 0, 21, &value, 0); },
         {true, 0xB7, 0, 21, 10, {}},
         [&] { return value == 0x0A5A; }},
        {"isp_write",
         [&] { return isp_write(SLOT, 0, 22, 0x55, 0); },
         {false, 0xB6, 0x55, 22, 0, {}},
         [&] { return cam.isp_register(22) == 0x55; }},
        {"param_write",
         [&] { return param_write(SLOT, 2, 16); },
         {false, 0xAA, 16, 2, 0, {}},
         [&] { return cam.param_slot(2) == 16; }},
        {"eeprom_read",
         [&] { return eeprom_read(SLOT, 0, 0x1D00, &byte, 0); },
         {true, 0xB0, 0, 0x1D00, 10, {}},
         [&] { return byte == 0x9A; }},
        {"eeprom_write",
         [&] { return eeprom_write(SLOT, 0, 0x1D60, 0xAB, 0); },
         {false, 0xB1, 0xAB, 0x1D60, 0, {}},
         [&] { return cam.eeprom_read(0x1D60, 1) == std::vector<uint8_t>{0xAB}; }},
        {"erase_firmware",
         [&] { return erase_firmware(SLOT); },
         {false, 0xC2, 1, 0, 1, {0}},
         [&] { return cam.firmware_erased(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cam.clear_requests();
        EXPECT_TRUE(c.call());
        auto log = cam.requests();
        ASSERT_EQ(log.size(), 1u);
        expect_request(log[0], c.request);
        EXPECT_TRUE(c.effect());
    }
}

TEST_F(Protocol, EepromWriteWaitsForTheWriteTime) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    OpenedCamera opened(SLOT, cam);
    auto start = Clock::now();
    ASSERT_TRUE(eeprom_write(SLOT, 0, 0x100, 1, 0));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5));
}

TEST_F(Protocol, FlashMovesInChunksOfSixteenPages) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    OpenedCamera opened(SLOT, cam);
    std::vector<uint8_t> data(10944);
    std::iota(data.begin(), data.end(), 7);  // wraps: every chunk differs
    const struct {
        uint16_t page, length;
        size_t offset;
    } chunks[] = {{1024, 4096, 0}, {1040, 4096, 4096}, {1056, 2752, 8192}};

    cam.clear_requests();
    ASSERT_TRUE(WirteSPI(opened.ctx().handle, 1024, data.data(), long(data.size())));
    auto log = cam.requests();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& c = chunks[i];
        expect_request(log[i], {false, 0xC2, 0, c.page, c.length,
                                std::vector<uint8_t>(data.begin() + c.offset,
                                                     data.begin() + c.offset + c.length)});
    }
    EXPECT_EQ(cam.flash_read(1024 * 256, data.size()), data);

    std::vector<uint8_t> back(data.size() + 16, 0xEE);  // the tail must stay untouched
    cam.clear_requests();
    ASSERT_TRUE(ReadSPI(opened.ctx().handle, 1024, back.data(), long(data.size())));
    log = cam.requests();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i)
        expect_request(log[i], {true, 0xC3, 0, chunks[i].page, chunks[i].length, {}});
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + long(data.size())), data);
    EXPECT_EQ(std::vector<uint8_t>(back.end() - 16, back.end()), std::vector<uint8_t>(16, 0xEE));
}

TEST_F(Protocol, OneRetryThenTheReadOrWriteCode) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    OpenedCamera opened(SLOT, cam);
    cam.set_sensor_register(0x10, 0x0042);
    unsigned value = 0;
    unsigned char byte = 0;
    std::vector<uint8_t> chunk(100, 0x3C);  // one flash request
    libusb_device_handle* handle = opened.ctx().handle;
    const struct {
        const char* what;
        std::function<bool()> call;
        int code;
    } cases[] = {
        {"sccb_read", [&] { return sccb_read(SLOT, 0, 0x10, &value, 0); }, VEXACAP_ERROR_READ},
        {"sccb_write", [&] { return sccb_write(SLOT, 0, 0x11, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"sccb_write_raw", [&] { return sccb_write_raw(opened.ctx().handle, 0x11, 1); },
         VEXACAP_ERROR_WRITE},
        {"ReadSPI", [&] { return ReadSPI(handle, 1024, chunk.data(), long(chunk.size())); },
         VEXACAP_ERROR_READ},
        {"WirteSPI", [&] { return WirteSPI(handle, 1024, chunk.data(), long(chunk.size())); },
         VEXACAP_ERROR_WRITE},
        {"isp_read", [&] { return isp_read(SLOT, 0, 8, &value, 0); }, VEXACAP_ERROR_READ},
        {"isp_write", [&] { return isp_write(SLOT, 0, 8, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"param_write", [&] { return param_write(SLOT, 2, 1); }, VEXACAP_ERROR_WRITE},
        {"eeprom_read", [&] { return eeprom_read(SLOT, 0, 0, &byte, 0); }, VEXACAP_ERROR_READ},
        {"eeprom_write", [&] { return eeprom_write(SLOT, 0, 0, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"erase_firmware", [&] { return erase_firmware(SLOT); }, VEXACAP_ERROR_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cam.clear_requests();
        cam.fail_next_requests(1);
        set_error(-7);
        EXPECT_TRUE(c.call()) << "the second attempt succeeds";
        EXPECT_EQ(get_last_error(), -7);
        auto log = cam.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].ok);
        EXPECT_TRUE(log[1].ok);
        EXPECT_EQ(log[0].request, log[1].request);
        EXPECT_EQ(log[0].index, log[1].index);
        EXPECT_EQ(log[0].value, log[1].value);

        cam.clear_requests();
        cam.fail_next_requests(2);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(get_last_error(), c.code);
        EXPECT_EQ(cam.requests().size(), 2u) << "exactly one retry";
    }
}

TEST_F(Protocol, IspNeedsFirmwareAbove82FF) {
    vexasim::Camera& old_cam = plug_camera("VXU2-130C,fw=0x82FF");
    vexasim::Camera& new_cam = plug_camera("VXU2-500C,fw=0x8300");  // 0x500: no ISP registers
    vexasim::Camera& isp_cam = plug_camera("VXU2-100C,fw=0x8300");
    OpenedCamera old_one(1, old_cam), new_one(2, new_cam), isp_one(3, isp_cam);
    EXPECT_EQ(old_one.ctx().firmware_version, 0x82FF);
    for (vexasim::Camera* cam : {&old_cam, &new_cam, &isp_cam}) cam->clear_requests();

    EXPECT_FALSE(isp_write(1, 0, 8, 1, 0));
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(isp_write(2, 0, 8, 1, 0)) << "nothing to write on this family";
    EXPECT_TRUE(isp_write(3, 0, 8, 1, 0));
    EXPECT_TRUE(old_cam.requests().empty());
    EXPECT_TRUE(new_cam.requests().empty());
    ASSERT_EQ(isp_cam.requests().size(), 1u);
    EXPECT_EQ(isp_cam.requests()[0].request, 0xB6);
}

TEST_F(Protocol, UnpluggedCameraFailsEveryAccessQuickly) {
    vexasim::Camera& cam = plug_camera("VXU2-100C");
    OpenedCamera opened(SLOT, cam);
    unplug(cam);
    unsigned value = 0;
    unsigned char byte = 0;
    const struct {
        const char* what;
        std::function<bool()> call;
        int code;
    } cases[] = {
        {"sccb_read", [&] { return sccb_read(SLOT, 0, 0x10, &value, 0); }, VEXACAP_ERROR_READ},
        {"sccb_write", [&] { return sccb_write(SLOT, 0, 0x11, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"isp_read", [&] { return isp_read(SLOT, 0, 8, &value, 0); }, VEXACAP_ERROR_READ},
        {"isp_write", [&] { return isp_write(SLOT, 0, 8, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"param_write", [&] { return param_write(SLOT, 2, 1); }, VEXACAP_ERROR_WRITE},
        {"eeprom_read", [&] { return eeprom_read(SLOT, 0, 0, &byte, 0); }, VEXACAP_ERROR_READ},
        {"eeprom_write", [&] { return eeprom_write(SLOT, 0, 0, 1, 0); }, VEXACAP_ERROR_WRITE},
        {"erase_firmware", [&] { return erase_firmware(SLOT); }, VEXACAP_ERROR_WRITE},
        {"sccb_write_raw", [&] { return sccb_write_raw(opened.ctx().handle, 0x11, 1); },
         VEXACAP_ERROR_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = Clock::now();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(get_last_error(), c.code);
        // Two attempts of 100 ms at most; the bound only makes sure the call ends.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    }
    std::vector<uint8_t> flash(5000, 0);
    EXPECT_FALSE(ReadSPI(opened.ctx().handle, 0, flash.data(), long(flash.size())))
        << "a flash read from an unplugged camera is no success";
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_READ);
    EXPECT_FALSE(WirteSPI(opened.ctx().handle, 0, flash.data(), long(flash.size())));
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_WRITE);
}

TEST_F(Protocol, FlashTransferEndsAtItsFirstFailedChunk) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    OpenedCamera opened(SLOT, cam);
    libusb_device_handle* handle = opened.ctx().handle;
    const size_t size = 10944;  // three chunks
    const std::vector<uint8_t> before = cam.flash_read(1024 * 256, size);
    std::vector<uint8_t> data(size, 0x00);
    std::vector<uint8_t> back(size, 0xEE);
    const struct {
        const char* what;
        uint8_t request;
        std::function<bool()> call;
        int code;
    } cases[] = {
        {"write", request::flash_write,
         [&] { return WirteSPI(handle, 1024, data.data(), long(size)); }, VEXACAP_ERROR_WRITE},
        {"read", request::flash_read,
         [&] { return ReadSPI(handle, 1024, back.data(), long(size)); }, VEXACAP_ERROR_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cam.clear_requests();
        cam.fail_requests(c.request, 2);  // the first chunk and its retry
        set_error(-7);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(get_last_error(), c.code);
        auto log = cam.requests();
        ASSERT_EQ(log.size(), 2u) << "no chunk after the failed one";
        for (const auto& r : log) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.index, 1024);
        }
    }
    EXPECT_EQ(cam.flash_read(1024 * 256, size), before) << "nothing was written";
    EXPECT_EQ(back, std::vector<uint8_t>(size, 0xEE)) << "nothing was read";
}

TEST_F(Protocol, RepliesAreDecodedWithinWhatArrived) {
    auto device = std::make_shared<ScriptedDevice>();
    device->reply(request::firmware_version, {0x00, 0x00, 0x83, 0x20});
    plug_device(device);
    OpenedCamera opened(SLOT, 0x0130, 0x0130);
    ASSERT_EQ(opened.ctx().firmware_version, 0x8320);
    libusb_device_handle* handle = opened.ctx().handle;

    const struct {
        std::vector<uint8_t> reply;
        bool ok;
        unsigned value;
    } registers[] = {
        {{0x12, 0x34}, true, 0x1234},      // two bytes: big-endian
        {{0x9A}, true, 0x9A},              // one byte: unsigned, never negative
        {{0x9A, 0x01, 0x02}, true, 0x9A},  // any other length: the first byte
        {{}, false, 0},                    // nothing: a failed read, not stale bytes
    };
    for (const auto& r : registers) {
        SCOPED_TRACE(testing::Message() << r.reply.size() << " reply bytes");
        device->reply(request::sensor_read, r.reply);
        device->reply(request::isp_read, r.reply);
        for (auto read : {sccb_read, isp_read}) {
            unsigned value = 0xDEAD;
            set_error(-7);
            EXPECT_EQ(read(SLOT, 0, 0x3012, &value, 0), r.ok);
            EXPECT_EQ(value, r.ok ? r.value : 0xDEAD);
            EXPECT_EQ(get_last_error(), r.ok ? -7 : VEXACAP_ERROR_READ);
        }
    }

    // Multi-byte fields need all their bytes.
    int number = -1;
    uint16_t word = 0;
    device->reply(request::firmware_version, {0x00, 0x00, 0x83});
    EXPECT_FALSE(read_firmware_version_raw(handle, &number));
    device->reply(request::product_id, {0x30});
    EXPECT_FALSE(read_product_id_raw(handle, &number));
    device->reply(request::product_id, {0x30, 0x01});
    EXPECT_TRUE(read_product_id_raw(handle, &number));
    EXPECT_EQ(number, 0x0130);
    device->reply(request::capabilities, {0x05});
    EXPECT_TRUE(read_capabilities_raw(handle, &word));
    EXPECT_EQ(word, 0x0005);
    device->reply(request::capabilities, {0x05, 0x01});
    EXPECT_TRUE(read_capabilities_raw(handle, &word));
    EXPECT_EQ(word, 0x0105);
    device->reply(request::capabilities, {});
    EXPECT_FALSE(read_capabilities_raw(handle, &word));
    unsigned char byte = 0x77;
    device->reply(request::eeprom_read, {});
    EXPECT_FALSE(eeprom_read(SLOT, 0, 0x1D00, &byte, 0));
    EXPECT_EQ(byte, 0x77);
    device->reply(request::eeprom_read, {0x12, 0x34});
    EXPECT_TRUE(eeprom_read(SLOT, 0, 0x1D00, &byte, 0));
    EXPECT_EQ(byte, 0x12) << "an EEPROM byte is the first reply byte, whatever the length";
}

TEST_F(Protocol, ShortFlashChunksNeverRunPastTheBuffer) {
    auto device = std::make_shared<ScriptedDevice>();
    device->reply(request::firmware_version, {0x00, 0x00, 0x83, 0x20});
    device->reply(request::flash_read, std::vector<uint8_t>(100, 0x5C));  // 100 of 4096 bytes
    plug_device(device);
    OpenedCamera opened(SLOT, 0x0130, 0x0130);

    std::vector<uint8_t> buffer(10944 + 64, 0xEE);
    EXPECT_TRUE(ReadSPI(opened.ctx().handle, 1024, buffer.data(), 10944));
    EXPECT_EQ(device->requests_of(request::flash_read), 3) << "one request per chunk, no more";
    EXPECT_EQ(std::vector<uint8_t>(buffer.end() - 64, buffer.end()),
              std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(buffer[8192], 0x5C) << "the last chunk still starts at its offset";
}

TEST_F(Protocol, UnansweredRequestTimesOutTwiceThenFails) {
    auto device = std::make_shared<ScriptedDevice>();
    device->reply(request::firmware_version, {0x00, 0x00, 0x83, 0x20});
    plug_device(device);
    OpenedCamera opened(SLOT, 0x0130, 0x0130);
    device->set_mute(true);
    unsigned value = 0;
    const struct {
        const char* what;
        uint8_t request;
        std::function<bool()> call;
        int code;
    } cases[] = {
        {"sccb_read", request::sensor_read, [&] { return sccb_read(SLOT, 0, 0x10, &value, 0); },
         VEXACAP_ERROR_READ},
        {"sccb_write", request::sensor_write, [&] { return sccb_write(SLOT, 0, 0x10, 1, 0); },
         VEXACAP_ERROR_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = device->requests_of(c.request);
        auto start = Clock::now();
        EXPECT_FALSE(c.call());
        auto elapsed = Clock::now() - start;
        EXPECT_EQ(get_last_error(), c.code);
        EXPECT_EQ(device->requests_of(c.request) - before, 2) << "one retry after the time-out";
        EXPECT_GE(elapsed, std::chrono::milliseconds(190)) << "two attempts of 100 ms";
        // Generous, yet below the 2 s that two 1-second time-outs would take.
        EXPECT_LT(elapsed, std::chrono::milliseconds(1900));
    }
}
