// The emulated bus seen through plain libusb: enumeration, control and bulk transfers, time-outs,
// unplug and plug at run time, idle cost, handle counts, and the vexasim-run launcher.
#include <libusb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/catalogue.h"
#include "emulated.h"

// Tests the emulated bus in two ways. The first group runs inside this process: a fixture plugs
// scripted devices, opens them through a libusb context of its own, and compares what libusb
// returns with what the device recorded or generated. Frame bytes come from one formula used by
// both the device and the expected data, so no frame has to be stored. The second group starts the
// launcher as a child process through a shell and judges it by exit status and standard output
// alone. Bulk tests that depend on timing wait until the device has been asked for data before
// they post frames or unplug it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using vexasim::BulkReply;
using vexasim::Clock;
using vexasim::ControlSetup;

// Vendor id of the scripted devices; the launcher's cameras show the same one, as in 1209:3500.
constexpr uint16_t VID = 0x1209;
constexpr size_t MiB = size_t{1} << 20;

// The byte at `offset` of frame `frame`: tells frames apart and shows bytes lost or repeated.
uint8_t pattern(uint32_t frame, size_t offset) {
    // offset * 7 repeats every 256 bytes, so the shifted term adds 1 every 2048 bytes: offset 0 of
    // frame 0 gives 0, offset 2048 gives 1, and offset 0 of frame 1 gives 31. The whole sequence
    // repeats after 512 KiB (256 steps of 2048), which is why the tests compare lengths as well as
    // bytes.
    return static_cast<uint8_t>((offset * 7 + (offset >> 11) + frame * 31) & 0xFF);
}

// A device whose control replies and frames the test decides. Frames are posted one by one; a
// transfer takes what is left of the current frame, so a frame larger than the transfer arrives
// in full-length pieces and its last piece ends short.
class ScriptedDevice : public vexasim::UsbDevice {
  public:
    ScriptedDevice(uint16_t pid, bool super) : pid_(pid), super_(super) {}

    uint16_t vendor_id() const override { return VID; }
    uint16_t product_id() const override { return pid_; }
    bool super_speed() const override { return super_; }

    // Records the request before deciding the answer, so even a stalled one can be read back with
    // last_setup. Bit 0x80 of the request type means device to host: such a request carries no
    // data in, and last_data_ becomes empty. A return of -1 is a stall; otherwise the result is
    // the number of bytes moved.
    int control(const ControlSetup& s, uint8_t* data) override {
        std::lock_guard<std::mutex> lock(m_);
        last_ = s;
        last_data_.assign(data, data + ((s.request_type & 0x80) ? 0 : s.length));
        if (s.request == STALL_REQUEST) return -1;
        if (!(s.request_type & 0x80)) return s.length;
        // The reply never exceeds what the host asked for: a reply length of 6 with a request for
        // 64 gives 6, and 10 with 4 would give 4.
        const int n = std::min<int>(reply_length_, s.length);
        for (int i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(s.request + i);
        return n;
    }

    // Counts the call before looking for frames, so asked() rises even when there is nothing to
    // send. The tests use that to learn that a transfer is now waiting in the device. The endpoint
    // is ignored: 0x81 and 0x82 draw from the same frames.
    BulkReply bulk_in(uint8_t, uint8_t* buffer, size_t length, Clock::time_point now) override {
        std::lock_guard<std::mutex> lock(m_);
        ++asked_;
        if (frames_ == 0) return {BulkReply::Kind::wait, 0, now + 1h};  // woken by post_frame
        // A transfer never crosses into the next frame. With a 20 MiB frame and 8 MiB transfers
        // the results are 8, 8 and then 4 MiB.
        const size_t n = std::min(length, frame_size_ - offset_);
        for (size_t i = 0; i < n; ++i) buffer[i] = pattern(frame_number_, offset_ + i);
        offset_ += n;
        // The frame counter moves only when the last byte has been taken, so a transfer that timed
        // out without data leaves the next frame number unchanged.
        if (offset_ == frame_size_) {
            offset_ = 0;
            --frames_;
            ++frame_number_;
        }
        return {BulkReply::Kind::data, n, now};
    }

    void set_wake(std::function<void()> wake) override {
        std::lock_guard<std::mutex> lock(m_);
        wake_ = std::move(wake);
    }

    // Makes one more frame available and wakes the bus, which may have been told to wait an hour.
    // There is one size for all the waiting frames, so a different size should be posted only
    // after the earlier frames have been read.
    void post_frame(size_t size) {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(m_);
            frame_size_ = size;
            ++frames_;
            // The callback is copied under the lock and called after it is released. If it led
            // back to bulk_in on this thread while m_ was held, the non-recursive mutex would
            // deadlock.
            wake = wake_;
        }
        if (wake) wake();
    }
    // Sets the size of replies to later device-to-host requests; other requests ignore it.
    void set_reply_length(int n) {
        std::lock_guard<std::mutex> lock(m_);
        reply_length_ = n;
    }
    // Returns a copy taken under the lock, so the caller's value stays as it was when a later
    // request overwrites last_.
    ControlSetup last_setup() const {
        std::lock_guard<std::mutex> lock(m_);
        return last_;
    }
    std::vector<uint8_t> last_data() const {
        std::lock_guard<std::mutex> lock(m_);
        return last_data_;
    }
    int asked() const {
        std::lock_guard<std::mutex> lock(m_);
        return asked_;
    }

    // Request code that control answers with a stall; ordinary test cases must use other codes.
    static constexpr uint8_t STALL_REQUEST = 0xEE;

  private:
    const uint16_t pid_;
    const bool super_;
    mutable std::mutex m_;
    std::function<void()> wake_;
    ControlSetup last_{};
    std::vector<uint8_t> last_data_;
    int reply_length_ = 0;
    // offset_ is the number of bytes of the current frame already handed out; it stays below
    // frame_size_ between calls while a frame is partly read.
    size_t frame_size_ = 0, offset_ = 0;
    // Frames posted and not yet read to the end, including the one in progress.
    int frames_ = 0;
    // Number of the current frame, counted from 0 for each device and never reset; tests pass the
    // same number to expected_frame.
    uint32_t frame_number_ = 0;
    int asked_ = 0;
};

// Each test has a libusb context of its own, so that the devices are found by a fresh scan.
class BusTest : public Emulated {
  protected:
    void SetUp() override { ASSERT_EQ(libusb_init(&ctx_), 0); }

    // The order matters: libusb needs the handles closed before their context is destroyed, and
    // the base class cleans up last.
    void TearDown() override {
        for (libusb_device_handle* h : handles_) libusb_close(h);
        libusb_exit(ctx_);
        Emulated::TearDown();
    }

    // Returns the device so that the test can go on posting frames and reading its records. The
    // bus id goes into ids_, so ids_[0] is the first scripted device; devices from
    // plug_other_device are not listed there.
    std::shared_ptr<ScriptedDevice> plug_scripted(uint16_t pid, bool super = false) {
        auto device = std::make_shared<ScriptedDevice>(pid, super);
        ids_.push_back(plug_device(device));
        return device;
    }

    // Opens the device with this product id and claims interface 0.
    libusb_device_handle* open(uint16_t pid) {
        libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx_, VID, pid);
        if (!h) return nullptr;
        // Stored before the claim, so TearDown closes the handle even if claiming fails.
        handles_.push_back(h);
        EXPECT_EQ(libusb_claim_interface(h, 0), 0);
        return h;
    }

    void close(libusb_device_handle* h) {
        // The handle leaves the list before it is closed; otherwise TearDown would close it a
        // second time.
        handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
        libusb_close(h);
    }

  public:
    // Public because PrintTo, a free function outside the fixture, has to name this type. The
    // comparison operator lets whole lists be checked with one EXPECT_EQ.
    struct Seen {
        uint16_t vid, pid;
        int bus, address, speed;
        bool operator==(const Seen& o) const {
            return vid == o.vid && pid == o.pid && bus == o.bus && address == o.address &&
                   speed == o.speed;
        }
    };
    // Takes a fresh device list and copies out plain values, so nothing in the result refers to
    // libusb memory. If listing fails, n is negative, the loop is skipped and the result is empty.
    std::vector<Seen> enumerate() {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        std::vector<Seen> seen;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d;
            EXPECT_EQ(libusb_get_device_descriptor(list[i], &d), 0);
            seen.push_back({d.idVendor, d.idProduct, libusb_get_bus_number(list[i]),
                            libusb_get_device_address(list[i]), libusb_get_device_speed(list[i])});
        }
        // The argument 1 also drops the reference held on each device; a negative n means there is
        // no list to free.
        if (n >= 0) libusb_free_device_list(list, 1);
        return seen;
    }

  protected:
    libusb_context* ctx_ = nullptr;
    std::vector<libusb_device_handle*> handles_;
    std::vector<int> ids_;
};

// googletest finds this by argument type and uses it in failure messages. The stream goes back to
// decimal after the ids, since hex would otherwise stick to the numbers that follow.
void PrintTo(const BusTest::Seen& s, std::ostream* os) {
    *os << std::hex << s.vid << ":" << s.pid << std::dec << " bus " << s.bus << " address "
        << s.address << " speed " << s.speed;
}

// Rebuilds the bytes that bulk_in writes for this frame, starting at offset 0.
std::vector<uint8_t> expected_frame(uint32_t frame, size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = pattern(frame, i);
    return v;
}

TEST_F(BusTest, DevicesAreEnumeratedInPlugOrderWithTheirIdsAndSpeeds) {
    plug_scripted(0x1001, false);
    plug_scripted(0x3002, true);
    const int other = plug_other_device(0x04B4, 0x1004);

    // Converted to int so that the values fit Seen without narrowing. The pairs compare by bus
    // first and then by address.
    auto at = [this](int id) {
        return std::make_pair(int(bus().bus_number(id)), int(bus().device_address(id)));
    };
    EXPECT_LT(at(ids_[0]), at(ids_[1]));  // addresses follow plug order
    const std::vector<Seen> expected = {
        {VID, 0x1001, at(ids_[0]).first, at(ids_[0]).second, LIBUSB_SPEED_HIGH},
        {VID, 0x3002, at(ids_[1]).first, at(ids_[1]).second, LIBUSB_SPEED_SUPER},
        {0x04B4, 0x1004, at(other).first, at(other).second, LIBUSB_SPEED_HIGH},
    };
    // The comparison includes order, so the list must follow the order of plugging, with the other
    // vendor's device last.
    EXPECT_EQ(enumerate(), expected);

    // The endpoints of the descriptors: bulk IN 0x81 and 0x82, 512 or 1024 bytes a packet.
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx_, &list), 3);
    EXPECT_EQ(libusb_get_max_packet_size(list[0], 0x81), 512);
    EXPECT_EQ(libusb_get_max_packet_size(list[0], 0x82), 512);
    EXPECT_EQ(libusb_get_max_packet_size(list[1], 0x82), 1024);
    libusb_free_device_list(list, 1);
}

TEST_F(BusTest, DevicePluggedAtRunTimeIsSeenByTheNextEnumerationAfterTheOthers) {
    plug_scripted(0x1001);
    plug_scripted(0x1002);
    ASSERT_EQ(enumerate().size(), 2u);  // this context now follows the bus by hotplug events
    // A handle closed just before the plug must not change the order.
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx_, VID, 0x1001);
    ASSERT_NE(h, nullptr);
    libusb_close(h);

    // Plugged after the context has made its first scan, so the new device reaches it as an event
    // and must be added behind the two already known.
    plug_scripted(0x1003);
    std::vector<uint16_t> pids;
    for (const Seen& s : enumerate()) pids.push_back(s.pid);
    EXPECT_EQ(pids, (std::vector<uint16_t>{0x1001, 0x1002, 0x1003}));
}

TEST_F(BusTest, VendorControlTransfersReachTheDeviceWithExactFields) {
    auto dev = plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);

    struct Case {
        uint8_t type, request;
        uint16_t value, index, length;
        int reply;     // what the device answers to an IN request
        int expected;  // what libusb returns
    };
    const Case cases[] = {
        {0xC0, 0xA9, 0x1234, 0x5678, 10, 10, 10},     // IN, full reply
        {0xC0, 0xAB, 0x0001, 0x0000, 64, 6, 6},       // IN, shorter reply than asked
        {0xC0, 0xA2, 0x0000, 0x0000, 0, 0, 0},        // IN without data stage
        {0x40, 0xA5, 0x00FF, 0x0003, 1, 0, 1},        // OUT, one byte
        {0x40, 0xB8, 0xFFFF, 0xFFFF, 4096, 0, 4096},  // OUT, the largest data stage we send
        {0x41, 0xA4, 0x0002, 0x0000, 0, 0, 0},        // OUT to the interface, no data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request 0x" << std::hex << int(c.request));
        dev->set_reply_length(c.reply);
        std::vector<uint8_t> buf(c.length);
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 13 + 5);
        // Kept apart because an IN request writes into buf; for OUT it is what the device must
        // have received.
        const std::vector<uint8_t> sent = buf;
        EXPECT_EQ(libusb_control_transfer(h, c.type, c.request, c.value, c.index, buf.data(),
                                          c.length, 1000),
                  c.expected);
        // Read back after every transfer, before the next case overwrites the record.
        const ControlSetup s = dev->last_setup();
        EXPECT_EQ(s.request_type, c.type);
        EXPECT_EQ(s.request, c.request);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.index, c.index);
        EXPECT_EQ(s.length, c.length);
        if (c.type & 0x80) {
            // The device counts up from the request code: request 0xAB with a 6-byte reply gives
            // 0xAB to 0xB0.
            for (int i = 0; i < c.reply; ++i) EXPECT_EQ(buf[i], uint8_t(c.request + i)) << i;
        } else {
            EXPECT_EQ(dev->last_data(), sent);
        }
    }

    uint8_t byte;
    // The device returns -1 for this request, and libusb reports the resulting stall as a pipe
    // error.
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, ScriptedDevice::STALL_REQUEST, 0, 0, &byte, 1, 1000),
              LIBUSB_ERROR_PIPE);
    // The bus answers standard requests from the descriptors.
    unsigned char text[64] = {};
    EXPECT_GT(libusb_get_string_descriptor_ascii(h, 2, text, sizeof text), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "VexaSim emulated device");
}

TEST_F(BusTest, OtherDeviceStallsVendorRequestsButAnswersStandardOnes) {
    plug_other_device(0x04B4, 0x1004);
    // Opened directly, since the fixture's open looks only for VID and also claims the interface.
    // Control requests to the device itself need no claim.
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx_, 0x04B4, 0x1004);
    ASSERT_NE(h, nullptr);
    handles_.push_back(h);
    uint8_t buf[18];
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0xA9, 0, 0, buf, 2, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(h, 0x40, 0xA5, 0, 0, buf, 1, 1000), LIBUSB_ERROR_PIPE);
    ASSERT_EQ(libusb_get_descriptor(h, LIBUSB_DT_DEVICE, 0, buf, sizeof buf), 18);
    // Ids in a device descriptor are little-endian, at bytes 8 and 10: B4 04 reads as 0xB4 | 0x04
    // << 8 = 0x04B4.
    EXPECT_EQ(buf[8] | buf[9] << 8, 0x04B4);
    EXPECT_EQ(buf[10] | buf[11] << 8, 0x1004);
}

TEST_F(BusTest, WholeFrameEndsShortInOneTransfer) {
    auto dev = plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        dev->post_frame(MiB);
        // 1 MiB is exactly 2048 packets of 512 bytes, so a buffer of just that size would be full
        // with no short end. The extra 1024 bytes let the transfer finish because the frame ends.
        std::vector<uint8_t> buf(MiB + 1024);
        int got = -1;
        ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 2000), 0);
        // On the second pass this also shows that the first transfer took nothing from the next
        // frame.
        ASSERT_EQ(got, int(MiB));
        buf.resize(MiB);
        EXPECT_TRUE(buf == expected_frame(frame, MiB)) << "frame " << frame;
    }
}

TEST_F(BusTest, FrameLargerThanATransferArrivesInFullPiecesAndAShortOne) {
    auto dev = plug_scripted(0x3002, true);
    libusb_device_handle* h = open(0x3002);
    ASSERT_NE(h, nullptr);
    const size_t frame = 20 * MiB, piece = 8 * MiB;  // the library's largest transfer
    dev->post_frame(frame);
    std::vector<uint8_t> buf(frame + 1024);
    std::vector<int> pieces;
    size_t offset = 0;
    while (offset < frame) {
        int got = -1;
        ASSERT_EQ(libusb_bulk_transfer(h, 0x82, buf.data() + offset, int(piece), &got, 2000), 0);
        pieces.push_back(got);
        offset += size_t(got);
        // A piece shorter than the request marks the end of the frame, so asking again would wait
        // for a frame that was never posted.
        if (size_t(got) < piece) break;
    }
    // 20 MiB splits into 8 + 8 + 4.
    EXPECT_EQ(pieces, (std::vector<int>{int(piece), int(piece), int(4 * MiB)}));
    buf.resize(frame);
    EXPECT_TRUE(buf == expected_frame(0, frame));
}

// Two transfers queued on the endpoint while the device has nothing: once frames come, the
// second follows the first at once, as a host controller runs queued transfers back to back
// (not after its own time-out).
TEST_F(BusTest, QueuedTransfersFollowEachOtherWhenFramesCome) {
    auto dev = plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    struct Queued {
        std::vector<uint8_t> buf = std::vector<uint8_t>(MiB + 1024);
        libusb_transfer* t = libusb_alloc_transfer(0);
        int done = 0;
    } queued[2];
    // Runs inside libusb's event handling on this thread, so a plain int is enough for the flag.
    // It captures nothing, which lets it convert to the C callback type.
    const auto mark_done = [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; };
    for (Queued& q : queued) {
        ASSERT_NE(q.t, nullptr);
        libusb_fill_bulk_transfer(q.t, h, 0x81, q.buf.data(), int(q.buf.size()), mark_done, &q.done,
                                  3000);
        ASSERT_EQ(libusb_submit_transfer(q.t), 0);
    }
    // Waits up to about 2 seconds for the first transfer to reach the device. Frames posted
    // earlier would be ready at once, and the case of transfers queued on an idle device would go
    // untested.
    for (int i = 0; i < 2000 && dev->asked() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(dev->asked(), 0) << "the first transfer never reached the device";
    dev->post_frame(MiB);
    dev->post_frame(MiB);
    // Handling events for the first transfer may complete the second too; its flag is then already
    // set and its loop is skipped.
    for (Queued& q : queued)
        while (!q.done) ASSERT_GE(libusb_handle_events_completed(ctx_, &q.done), 0);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        libusb_transfer* t = queued[frame].t;
        // A second transfer left waiting until its 3000 ms ran out would show a time-out status
        // here.
        EXPECT_EQ(t->status, LIBUSB_TRANSFER_COMPLETED) << "transfer " << frame;
        ASSERT_EQ(t->actual_length, int(MiB)) << "transfer " << frame;
        queued[frame].buf.resize(MiB);
        EXPECT_TRUE(queued[frame].buf == expected_frame(frame, MiB)) << "transfer " << frame;
        // Freed only after completion, because libusb still uses a submitted transfer until its
        // callback has run.
        libusb_free_transfer(t);
    }
}

TEST_F(BusTest, TransferBeyondTheUsbfsMemoryLimitFailsWithNoMemory) {
    plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    // Linux allows usbfs 16 MiB of transfer memory by default, and this goes 1024 bytes over. No
    // frame is posted, so a transfer that was accepted would end in a time-out, not in a memory
    // error.
    std::vector<uint8_t> buf(16 * MiB + 1024);
    int got = -1;
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 500),
              LIBUSB_ERROR_NO_MEM);
}

TEST_F(BusTest, BulkTimesOutWhenNothingComesAndTheNextFrameArrivesWhole) {
    auto dev = plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(MiB + 1024);
    int got = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 200),
              LIBUSB_ERROR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound proves that the time-out was honoured; the upper one is loose so that a busy
    // machine does not fail the test.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(got, 0);

    // The timed-out transfer was discarded: it must not have taken the frame posted now.
    dev->post_frame(MiB);
    ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 2000), 0);
    ASSERT_EQ(got, int(MiB));
    buf.resize(MiB);
    // Still frame 0: waiting without data does not advance the device's frame number.
    EXPECT_TRUE(buf == expected_frame(0, MiB));
}

TEST_F(BusTest, UnplugDuringAPendingTransferEndsItQuicklyAsGone) {
    auto dev = plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(MiB + 1024);
    // The blocking transfer needs its own thread so that this one can unplug the device. The
    // future is declared after buf and so destroyed first, and its destructor waits for the
    // thread; an early exit from the test therefore cannot free the buffer during the transfer.
    auto pending = std::async(std::launch::async, [&] {
        int got = -1;
        const int r = libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 10000);
        // The time is taken in the worker as soon as the call returns, so delays in this thread do
        // not count.
        return std::make_pair(r, std::chrono::steady_clock::now());
    });
    for (int i = 0; i < 2000 && dev->asked() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(dev->asked(), 0) << "the transfer never reached the device";

    const auto unplugged = std::chrono::steady_clock::now();
    unplug(ids_[0]);
    // 5 seconds is well below the transfer's own 10-second time-out, so success here means that
    // the unplug ended it.
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "still waiting after unplug";
    const auto [result, when] = pending.get();
    EXPECT_TRUE(result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_IO) << result;
    EXPECT_LT(when - unplugged, 2s);

    uint8_t byte;
    // The handle is still open although its device has gone; a new request must fail as well.
    const int r = libusb_control_transfer(h, 0xC0, 0xA9, 0, 0, &byte, 1, 1000);
    EXPECT_TRUE(r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_IO) << r;
    EXPECT_FALSE(bus().plugged(ids_[0]));
    for (const Seen& s : enumerate()) EXPECT_NE(s.pid, 0x1001);
}

// Processor time of all threads in this process, so a busy loop in a background thread of the
// emulation would count too.
double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

TEST_F(BusTest, WaitingForBulkDataDoesNotSpin) {
    plug_scripted(0x1001);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(MiB + 1024);
    int got;
    const double before = process_cpu_seconds();
    ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), int(buf.size()), &got, 300),
              LIBUSB_ERROR_TIMEOUT);
    // A polling loop would burn the whole 300 ms on at least one core; waiting costs ~1 ms.
    EXPECT_LT(process_cpu_seconds() - before, 0.1);
}

TEST_F(BusTest, OpenAndClaimedCountsFollowTheHandles) {
    plug_scripted(0x1001);
    const int id = ids_[0];
    EXPECT_EQ(bus().open_count(id), 0);
    libusb_device_handle* h = open(0x1001);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bus().open_count(id), 1);
    EXPECT_EQ(bus().claimed_count(id), 1);

    // A second handle may open the device but not claim the claimed interface.
    libusb_device_handle* second = libusb_open_device_with_vid_pid(ctx_, VID, 0x1001);
    // No claim is made yet: the point is that opening is shared while claiming is exclusive.
    ASSERT_NE(second, nullptr);
    handles_.push_back(second);
    EXPECT_EQ(bus().open_count(id), 2);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);

    close(h);  // closing releases its claim, as the kernel does
    // The claim count is read only after the open count has come down to 1.
    EXPECT_TRUE(emulated::wait_for_open_count(id, 1));
    EXPECT_EQ(bus().claimed_count(id), 0);
    // The same call failed as busy above; its success now proves that the first handle's claim is
    // gone.
    EXPECT_EQ(libusb_claim_interface(second, 0), 0);
    close(second);
    EXPECT_TRUE(emulated::wait_for_open_count(id, 0));
    EXPECT_EQ(bus().claimed_count(id), 0);
}

// ---------------------------------------------------------------- the launcher

struct Outcome {
    int status;
    std::string output;
};

// Runs a shell command line and returns its exit status and standard output. The shell gets
// this program's environment without its preload and testbed: the launcher sets up its own.
Outcome shell(const std::string& line) {
    Outcome out{-1, ""};
    // Holds pointers into this program's environment, not copies, and must end with a null pointer
    // for posix_spawn.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "UMOCKDEV_DIR=", 13) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output, and both original descriptors are
    // then closed so that only the copy stays open.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid;
    const int err =
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading; while any copy is open, read never
    // reports the end of the output.
    close(fds[1]);
    if (err == 0) {
        // Output is read to the end before waiting for the child. In the other order, a child with
        // more output than the pipe holds would block, and both sides would wait forever.
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.output.append(buf, size_t(n));
        int w;
        if (waitpid(pid, &w, 0) == pid) out.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    }
    close(fds[0]);
    return out;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Launcher, ListModelsPrintsOneLinePerCatalogueRow) {
    const Outcome table = shell(std::string(VEXASIM_RUN) + " --list-models");
    ASSERT_EQ(table.status, 0);
    const std::vector<std::string> shown = lines(table.output);
    // One heading plus one line per model, so model i is on line i + 1.
    ASSERT_EQ(shown.size(), size_t(MODEL_COUNT) + 1);
    EXPECT_EQ(shown[0], "INDEX  MODEL         PID     SENSOR  COLOUR       SIZE");
    EXPECT_EQ(shown[1], "0      VXU2-040C     0x0030  0x030   BGGR         752x480");
    for (int i = 0; i < MODEL_COUNT; ++i)
        EXPECT_NE(shown[i + 1].find(CATALOGUE[i].model), std::string::npos) << shown[i + 1];

    // The tab-separated form has no heading, so row i belongs to model i directly. Colour is the
    // numeric mode here, not a name such as BGGR.
    const Outcome out = shell(std::string(VEXASIM_RUN) + " --list-models=tabs");
    ASSERT_EQ(out.status, 0);
    const std::vector<std::string> rows = lines(out.output);
    ASSERT_EQ(rows.size(), size_t(MODEL_COUNT));
    for (int i = 0; i < MODEL_COUNT; ++i) {
        const CatalogueRow& r = CATALOGUE[i];
        char expected[128];
        snprintf(expected, sizeof expected, "%d\t%s\t0x%04X\t0x%03X\t%d\t%dx%d", i, r.model, r.pid,
                 r.mid, r.color_mode, r.width, r.height);
        EXPECT_EQ(rows[i], expected);
    }
}

// lsusb (usbutils) reads the strings from sysfs and the BOS and device qualifier through
// libusb: an emulated camera looks to it like a finished device. (Under a sanitizer the preload
// carries the sanitizer into lsusb, whose own leaks are not ours to report.)
TEST(Launcher, LsusbShowsEachCamerasStringsAndItsSpeedsDescriptors) {
    if (shell("command -v lsusb").status != 0) GTEST_SKIP() << "lsusb (Debian usbutils) is missing";
    const Outcome out = shell(std::string(VEXASIM_RUN) +
                              " --camera VXU3-500C,serial=SUPER0000001 --camera VXU2-130M,serial="
                              "HIGH00000002 -- env ASAN_OPTIONS=detect_leaks=0 lsusb -v");
    ASSERT_EQ(out.status, 0) << out.output;
    // Splits the listing at the second device. The leading newline ties the match to the start of
    // a line; the SuperSpeed camera is named first on the command line and so fills the first
    // part.
    const size_t second = out.output.find("\nBus 001 Device 002");
    ASSERT_NE(second, std::string::npos) << out.output;
    const std::string super = out.output.substr(0, second), high = out.output.substr(second);
    auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    for (const char* part :
         {"ID 1209:3500 VexaSim VXU3-500C", "iManufacturer           1 VexaSim",
          "iProduct                2 VXU3-500C", "iSerial                 3 SUPER0000001",
          "Binary Object Store Descriptor:", "USB 2.0 Extension Device Capability:",
          "SuperSpeed USB Device Capability:", "Device can operate at SuperSpeed (5Gbps)"})
        EXPECT_TRUE(has(super, part)) << part << " in\n" << super;
    for (const char* part :
         {"iProduct                2 VXU2-130M", "iSerial                 3 HIGH00000002",
          "Device Qualifier (for other device speed):"})
        EXPECT_TRUE(has(high, part)) << part << " in\n" << high;
    EXPECT_FALSE(has(high, "Binary Object Store")) << "a USB 2.0 device has no BOS";
    EXPECT_FALSE(has(super, "Device Qualifier")) << "a SuperSpeed device has none";
}

TEST(Launcher, CommandSeesTheDevicesInOrderAndItsStatusPassesThrough) {
    // The two ends of the catalogue stand for the whole; the device of another vendor goes first
    // to show that order follows the command line.
    const std::string a = CATALOGUE[0].model, b = CATALOGUE[MODEL_COUNT - 1].model;
    const std::string run = std::string(VEXASIM_RUN) + " --other-device 0x04b4:0x1004 --camera " +
                            a + " --camera " + b + " -- ";
    const Outcome listed = shell(run + LIST_USB);
    ASSERT_EQ(listed.status, 0);
    char first[16], second[16];
    // Lower-case hex with four digits, as the listing prints it: 0x0030 becomes 1209:0030, the
    // nine characters compared below.
    snprintf(first, sizeof first, "1209:%04x", CATALOGUE[0].pid);
    snprintf(second, sizeof second, "1209:%04x", CATALOGUE[MODEL_COUNT - 1].pid);
    const std::vector<std::string> seen = lines(listed.output);
    ASSERT_EQ(seen.size(), 3u) << listed.output;
    EXPECT_EQ(seen[0].substr(0, 9), "04b4:1004");
    EXPECT_EQ(seen[1].substr(0, 9), first);
    EXPECT_EQ(seen[2].substr(0, 9), second);

    // The configuration file accepts exactly these devices.
    const Outcome config = shell(run + "sh -c 'grep -c \"^0x\" \"$VEXAUSB_CONF\"'");
    EXPECT_EQ(config.status, 0);
    EXPECT_EQ(config.output, "3\n");

    EXPECT_EQ(shell(run + "sh -c 'exit 7'").status, 7);
    // The inner shell kills itself with SIGTERM, number 15, which must come out as status 143.
    EXPECT_EQ(shell(run + "sh -c 'kill -TERM $$'").status, 128 + SIGTERM);
}

TEST(Launcher, BadArgumentsFailWithStatusTwo) {
    const std::string model = CATALOGUE[0].model;
    // Each command would be "true", or is absent, so status 2 can come only from the launcher. The
    // cases are an unknown model, an id pair without a colon, an unknown option, a negative seed
    // and a missing command.
    for (const std::string& args : std::vector<std::string>{
             "--camera NO-SUCH-MODEL -- true", "--other-device 12 -- true", "--frobnicate -- true",
             "--seed -1 -- true", "--camera " + model /* no command */})
        EXPECT_EQ(shell(std::string(VEXASIM_RUN) + " " + args + " 2>/dev/null").status, 2) << args;
}

TEST(Launcher, LogRecordsTheRequestsTheCommandSends) {
    const std::string dir = testing::TempDir();
    // The process id keeps test runs going on at the same time from sharing a log.
    const std::string log = dir + "/vexasim-run-" + std::to_string(getpid()) + ".log";
    // Removes a leftover from an earlier run, so that the count of entries below covers this run
    // alone.
    std::remove(log.c_str());
    const Outcome out = shell(std::string(VEXASIM_RUN) + " --log " + log +
                              " --other-device 0x04b4:0x1004 --camera " + CATALOGUE[0].model +
                              " -- " + LIST_USB + " --ask 0xA9");
    ASSERT_EQ(out.status, 0);
    const std::vector<std::string> seen = lines(out.output);
    ASSERT_EQ(seen.size(), 2u) << out.output;
    EXPECT_EQ(seen[0].substr(seen[0].size() - 6), " stall");  // the other maker's device
    EXPECT_EQ(seen[1].substr(seen[1].size() - 3), " ok");

    const Outcome logged = shell("cat " + log);
    const std::vector<std::string> entries = lines(logged.output);
    ASSERT_EQ(entries.size(), 1u) << logged.output;  // the camera's request, nothing else
    EXPECT_NE(entries[0].find("req=0xA9"), std::string::npos) << entries[0];
    std::remove(log.c_str());
}

TEST(Launcher, StateIsSavedAtTheEndAndLoadedAtTheStart) {
    // The directory is not created here; the launcher has to make it.
    const std::string dir = testing::TempDir() + "/vexasim-state-" + std::to_string(getpid());
    const std::string run = std::string(VEXASIM_RUN) + " --state " + dir + " --camera " +
                            CATALOGUE[0].model + ",serial=STATE0000001 -- true";
    ASSERT_EQ(shell(run).status, 0);
    // Reading through standard input makes wc print the size without a file name. The files are
    // named after the camera's serial number.
    const Outcome sizes =
        shell("wc -c < " + dir + "/STATE0000001.eeprom; wc -c < " + dir + "/STATE0000001.flash");
    EXPECT_EQ(lines(sizes.output),
              (std::vector<std::string>{std::to_string(vexasim::Camera::EEPROM_SIZE),
                                        std::to_string(vexasim::Camera::FLASH_SIZE)}));
    // A damaged state file is refused before the command runs.
    ASSERT_EQ(shell("printf x > " + dir + "/STATE0000001.eeprom").status, 0);
    // The same command line succeeded above, so only the one-byte EEPROM file can explain the
    // refusal.
    EXPECT_EQ(shell(run + " 2>/dev/null").status, 2);
    shell("rm -rf " + dir);
}

TEST(Launcher, SignalsSentToTheLauncherReachTheCommand) {
    // The command asks its parent, the launcher, to pass a SIGTERM on; its trap exits with 5.
    const Outcome out = shell(std::string(VEXASIM_RUN) + " --camera " + CATALOGUE[0].model +
                              " -- sh -c 'trap \"exit 5\" TERM; kill -TERM $PPID; i=0; "
                              "while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done'");
    EXPECT_EQ(out.status, 5);
}

TEST(Launcher, UnplugOptionRemovesTheCameraWhileTheCommandRuns) {
    // The command lists the devices, then waits (at most 10 s) until the camera has gone.
    const std::string list = LIST_USB;
    // The listings inside the loop go to grep and leave no output. If the camera never goes, i
    // reaches 200, the last test fails and "gone" is not printed. The script is later wrapped in
    // single quotes, so it must contain none itself.
    const std::string script = list + "; i=0; while " + list +
                               " | grep -q 1209 && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); "
                               "done; [ $i -lt 200 ] && echo gone";
    const Outcome out = shell(std::string(VEXASIM_RUN) + " --camera " + CATALOGUE[0].model +
                              ",unplug=1 -- sh -c '" + script + "'");
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<std::string> seen = lines(out.output);
    // One line from the first listing, made while the camera was still there, and one from the
    // final echo.
    ASSERT_EQ(seen.size(), 2u) << out.output;
    char camera[16];
    snprintf(camera, sizeof camera, "1209:%04x", CATALOGUE[0].pid);
    EXPECT_EQ(seen[0].substr(0, 9), camera);
    EXPECT_EQ(seen[1], "gone");
}

}  // namespace
