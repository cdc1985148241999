// A USB device of another maker: it is enumerated like a camera but answers no vendor request.
#include "bus.h"

namespace vexasim {
namespace {

class OtherDevice : public UsbDevice {
  public:
    OtherDevice(uint16_t vendor, uint16_t product) : vendor_(vendor), product_(product) {}
    uint16_t vendor_id() const override { return vendor_; }
    uint16_t product_id() const override { return product_; }
    bool super_speed() const override { return false; }
    int control(const ControlSetup&, uint8_t*) override { return -1; }  // stall
    BulkReply bulk_in(uint8_t, uint8_t*, size_t, Clock::time_point now) override {
        return {BulkReply::Kind::wait, 0, now + std::chrono::hours(1)};
    }
    void set_wake(std::function<void()>) override {}

  private:
    uint16_t vendor_, product_;
};

}  // namespace

std::shared_ptr<UsbDevice> make_other_device(uint16_t vendor_id, uint16_t product_id) {
    return std::make_shared<OtherDevice>(vendor_id, product_id);
}

}  // namespace vexasim
