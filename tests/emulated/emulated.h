// The fixture of the emulated tests: one emulated bus per test program, and the cameras and other
// devices each test plugs onto it, seen by the library through the real libusb.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bus.h"
#include "camera.h"
#include "fx2_device.h"

namespace emulated {

// Called by the test programs' main (emulated_main.cpp): start() creates the bus and an empty
// configuration file, stop() destroys the bus after the tests.
void start();
void stop();

// The bus of this test program. The program's main (emulated_main.cpp) creates it before anything
// else, under the umockdev preload.
vexasim::Bus& bus();

// The configuration file the library reads: VEXAUSB_CONF points to it from the start. (Tests do
// not add environment variables: umockdev's thread reads the environment.)
const std::string& config_path();

// Waits until `count` nodes of device `id` are open (libusb closes asynchronously for the bus);
// false if that has not happened within `limit`.
bool wait_for_open_count(int id, int count,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// The frame `camera` renders as frame `number` at its current resolution or region and brightness:
// what a raw query must deliver.
std::vector<uint8_t> rendered_frame(const vexasim::Camera& camera, uint32_t number);

}  // namespace emulated

class Emulated : public ::testing::Test {
  protected:
    // Plugs a camera described like vexasim-run's --camera ("MODEL[,key=value]..."; `unplug=`
    // and `replug=` are not acted on here: call unplug() or replug()). Cameras of a test get
    // positions 0, 1, ... so that their default serials differ. Its memories are as the factory
    // left them (parameter groups 0 and 1 of starting settings) unless it says factory=erased.
    // Throws std::invalid_argument for a bad description.
    vexasim::Camera& plug_camera(const std::string& description);
    // Plugs a device of another maker that stalls every vendor request; returns its bus id.
    int plug_other_device(uint16_t vendor_id, uint16_t product_id);
    // Plugs any device; returns its bus id.
    int plug_device(std::shared_ptr<vexasim::UsbDevice> device);
    // Plugs an FX2 controller without firmware, its 8051 held in reset.
    vexasim::Fx2Device& plug_fx2(const vexasim::Fx2Options& options = {});

    void unplug(vexasim::Camera& camera);
    void unplug(int id);
    // Unplugs `camera`, waits `down` and plugs it back into the same port, as vexasim-run's
    // `replug=`: the same camera (serial, memories, registers) as a new USB device, with a new
    // device address and bus id.
    void replug(vexasim::Camera& camera,
                std::chrono::milliseconds down = std::chrono::milliseconds(500));
    // The bus id of a camera plugged by this test.
    int id_of(const vexasim::Camera& camera) const;

    // Replaces the configuration file. Until a test calls this, the file accepts every device
    // plugged (and is rewritten at each plug); TearDown restores that.
    void write_config(const std::string& text);

    vexasim::Bus& bus() { return emulated::bus(); }

    // Unplugs every device this test plugged.
    void TearDown() override;

  private:
    struct Plugged {
        int id;
        uint16_t vendor_id, product_id;
        std::shared_ptr<vexasim::Camera> camera;  // null for other devices
    };
    void write_default_config();

    std::vector<Plugged> plugged_;
    std::vector<std::shared_ptr<vexasim::Fx2Device>> fx2_devices_;
    int cameras_ = 0;
    bool custom_config_ = false;
};
