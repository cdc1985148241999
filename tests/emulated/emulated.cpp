// The fixture of the emulated tests.
#include "emulated.h"

#include "scene.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

void write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

}  // namespace

namespace emulated {
namespace {
std::unique_ptr<vexasim::Bus> the_bus;
std::string the_config;
}  // namespace

void start() {
    setenv("VEXAUSB_CONF", "", 1);  // exists before the bus: see vexasim::Bus
    the_bus = std::make_unique<vexasim::Bus>();
    // Inside the testbed's directory, so that it goes with the bus.
    the_config = the_bus->root_dir() + "/vexausb.conf";
    // An empty section: the library finds a file but accepts no device until a plug rewrites it.
    write_file(the_config, "<VPD>\n</VPD>\n");
    // Changes the value of the variable made above, so none is added once the bus exists.
    setenv("VEXAUSB_CONF", the_config.c_str(), 1);
}

void stop() {
    the_bus.reset();
}

vexasim::Bus& bus() {
    if (!the_bus) throw std::logic_error("the emulated bus is made by the emulated tests' main");
    return *the_bus;
}

const std::string& config_path() {
    return the_config;
}

bool wait_for_open_count(int id, int count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The count is tested before the clock, so a count that already fits succeeds even with a
    // limit of 0.
    while (bus().open_count(id) != count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace emulated

vexasim::Camera& Emulated::plug_camera(const std::string& description) {
    vexasim::CameraOptions options;
    options.position = cameras_;
    std::string error;
    // A bad description throws before anything is counted or plugged, so the fixture stays as it
    // was.
    if (!vexasim::parse_camera_text(description, options, error))
        throw std::invalid_argument("camera \"" + description + "\": " + error);
    auto camera = std::make_shared<vexasim::Camera>(options);
    ++cameras_;
    const int id = bus().plug(camera);
    plugged_.push_back({id, camera->vendor_id(), camera->product_id(), camera});
    write_default_config();
    return *camera;
}

int Emulated::plug_other_device(uint16_t vendor_id, uint16_t product_id) {
    return plug_device(vexasim::make_other_device(vendor_id, product_id));
}

int Emulated::plug_device(std::shared_ptr<vexasim::UsbDevice> device) {
    // Read before the move below leaves the pointer empty.
    const uint16_t vendor = device->vendor_id(), product = device->product_id();
    const int id = bus().plug(std::move(device));
    plugged_.push_back({id, vendor, product, nullptr});
    write_default_config();
    return id;
}

// The list shares ownership, which keeps the returned reference valid until TearDown.
vexasim::Fx2Device& Emulated::plug_fx2(const vexasim::Fx2Options& options) {
    fx2_devices_.push_back(std::make_shared<vexasim::Fx2Device>(options));
    plug_device(fx2_devices_.back());
    return *fx2_devices_.back();
}

int Emulated::id_of(const vexasim::Camera& camera) const {
    for (const Plugged& p : plugged_)
        if (p.camera.get() == &camera) return p.id;
    throw std::invalid_argument("camera not plugged by this test");
}

void Emulated::unplug(vexasim::Camera& camera) {
    unplug(id_of(camera));
}

// The entry stays in plugged_: the default file goes on listing the device, and TearDown hands the
// same id to the bus again.
void Emulated::unplug(int id) {
    bus().unplug(id);
}

void Emulated::replug(vexasim::Camera& camera, std::chrono::milliseconds down) {
    for (Plugged& p : plugged_) {
        if (p.camera.get() != &camera) continue;
        bus().unplug(p.id);
        std::this_thread::sleep_for(down);
        // The old id goes in and the new one replaces it, so id_of() and TearDown follow the
        // camera.
        p.id = bus().plug(p.camera, p.id);
        return;
    }
    throw std::invalid_argument("camera not plugged by this test");
}

void Emulated::write_config(const std::string& text) {
    // From here on a plug leaves the file alone, because write_default_config() returns early.
    custom_config_ = true;
    write_file(emulated::config_path(), text);
}

void Emulated::write_default_config() {
    if (custom_config_) return;
    std::string text = "# every device the test plugged\n<VPD>\n";
    char line[64];
    for (const Plugged& p : plugged_) {
        // A line takes at most 21 characters, such as "0xABCD 0x0001 camera" and its newline, so
        // 64 bytes suffice.
        snprintf(line, sizeof line, "0x%04X 0x%04X %s\n", p.vendor_id, p.product_id,
                 p.camera ? "camera" : "other");
        text += line;
    }
    write_file(emulated::config_path(), text + "</VPD>\n");
}

void Emulated::TearDown() {
    for (const Plugged& p : plugged_) bus().unplug(p.id);
    plugged_.clear();
    fx2_devices_.clear();
    cameras_ = 0;
    // Must be reset before the call below, which would otherwise keep the test's own file; with
    // plugged_ already empty it writes a section without devices.
    custom_config_ = false;
    write_default_config();
}

namespace emulated {

std::vector<uint8_t> rendered_frame(const vexasim::Camera& camera, uint32_t number) {
    vexasim::Scene scene;
    // configure() comes first because the frame size depends on the format. The camera's settings
    // are read now, so call this while they are still those of the frame to compare.
    scene.configure(camera.scene_format(), camera.brightness());
    std::vector<uint8_t> frame(scene.frame_bytes());
    scene.render(number, 0, frame.data(), frame.size());
    return frame;
}

}  // namespace emulated
