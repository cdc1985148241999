// One emulated camera: control requests, the frame stream, faults, state files.
#include "camera.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/base/catalogue.h"

namespace vexasim {
namespace {

constexpr uint8_t VENDOR_DEVICE = 0x40;  // request type bits: vendor request to the device

// Vendor requests of the camera.
enum Request : uint8_t {
    RQ_LEGACY_INIT = 0xA1,
    RQ_START = 0xA2,
    RQ_STOP = 0xA3,
    RQ_SET_GPIO = 0xA4,
    RQ_GET_GPIO = 0xA5,
    RQ_SENSOR_WRITE = 0xA6,
    RQ_SENSOR_READ = 0xA7,
    RQ_CAPABILITIES = 0xA8,
    RQ_PRODUCT_ID = 0xA9,
    RQ_PARAM_WRITE = 0xAA,
    RQ_RESOLUTION = 0xAB,
    RQ_SELECT_RESOLUTION = 0xAC,
    // Used in both directions: the write sets a window, and the read asks whether the window at a
    // given origin was accepted.
    RQ_REGION = 0xAD,
    RQ_EEPROM_READ = 0xB0,
    RQ_EEPROM_WRITE = 0xB1,
    RQ_HIGH_SPEED = 0xB2,
    RQ_FIRMWARE_VERSION = 0xB3,
    RQ_SNAP_MODE = 0xB4,
    RQ_LINE_SCAN = 0xB5,
    RQ_ISP_WRITE = 0xB6,
    RQ_ISP_READ = 0xB7,
    RQ_FLASH_WRITE = 0xC2,
    RQ_FLASH_READ = 0xC3,
    RQ_FLASH_PREPARE = 0xC4,
};

// Sub-commands of RQ_RESOLUTION and RQ_LINE_SCAN (wIndex).
constexpr uint16_t RES_COUNT = 1, RES_MAXIMUM = 2, RES_DESCRIBE = 3, RES_READOUT_MODE = 4;
// RQ_SELECT_RESOLUTION needs this in wIndex; wValue carries the index into the resolution list.
constexpr uint16_t SELECT_INDEX = 3;
constexpr uint16_t LINE_HEIGHT = 1, LINE_TRIGGER = 3, SNAP_COUNT = 4;
constexpr uint8_t SOFTWARE_TRIGGER_LINE = 0x08;  // GPIO line 3

// The serial fills 12 bytes from here. The name is stored as a length byte at 0x1D50 with at most
// 30 characters after it, so it ends at 0x1D6E at the latest.
constexpr uint16_t EEPROM_SERIAL = 0x1D00;
constexpr uint16_t EEPROM_NAME_LENGTH = 0x1D50;
constexpr size_t SERIAL_LENGTH = 12, NAME_MAX = 30;
// Upper bound for the queue of triggered frames, so that repeated triggers without a reader cannot
// grow the count without end.
constexpr int MAX_PENDING_FRAMES = 65535;
constexpr size_t BROKEN_FRAMES_KEPT = 4096;
// How long a reader is told to wait when no frame is in sight. The wake callback brings it back
// earlier when a request or setter changes that.
constexpr auto IDLE_RETRY = std::chrono::seconds(1);

BulkReply stall() {
    BulkReply r;
    r.kind = BulkReply::Kind::stall;
    return r;
}

// Tells the reader that there is no data yet and when to ask again; nothing of the stream is
// consumed.
BulkReply wait_until(Clock::time_point t) {
    BulkReply r;
    r.kind = BulkReply::Kind::wait;
    r.retry_at = t;
    return r;
}

// The list a model offers: the full sensor, then halves (binned) down to about 160 x 120.
std::vector<Resolution> resolution_list(int width, int height, int bytes_per_pixel) {
    std::vector<Resolution> list{{width, height, bytes_per_pixel}};
    // Division binds tighter than the mask, so each side is halved and then rounded down to even.
    // A 2592 x 1944 sensor gives 1296 x 972, 648 x 486 and 324 x 242 (243 made even), where the
    // limit of four entries ends the list.
    for (int w = width / 2 & ~1, h = height / 2 & ~1; w >= 160 && h >= 120 && list.size() < 4;
         w = w / 2 & ~1, h = h / 2 & ~1)
        list.push_back({w, h, bytes_per_pixel});
    return list;
}

// ---------------------------------------------------------------- factory memory

constexpr uint16_t EEPROM_MATRIX = 0x1D20;   // 9 signed 16-bit big-endian values, x 100
constexpr uint16_t EEPROM_DEFECTS = 0x1E00;  // entry count, 16-bit big-endian, then the entries
constexpr uint16_t EEPROM_GROUPS = 0x1F00;   // parameter group g at 0x1F00 + 64 g
constexpr size_t GROUP_SIZE = 64, FACTORY_GROUPS = 2;
// The page number counts in units of FLASH_PAGE, the size in bytes: one output byte for each of
// the 4096 possible 12-bit samples.
constexpr size_t SAMPLE_TABLE_PAGE = 1536, SAMPLE_TABLE_SIZE = 4096;

// One big-endian field of a parameter group as the factory writes it.
struct GroupField {
    // Offset from the start of the group. Size 2 is written high byte first; any other size stores
    // one byte, the low byte of the value.
    uint8_t offset, size;
    uint16_t value;
};

// The settings a camera opens with until something is saved: the library's starting values,
// with the frame-rate limit off (flags 0x1000) so that the camera streams at its full rate. The
// spare bytes 60, 61 and 63 stay erased.
// clang-format off
const GroupField FACTORY_GROUP[] = {
    {0, 2, 16},       // gain
    {2, 2, 5},        // exposure in lines, bits 0..15
    {4, 2, 100},      // gamma x 100
    {6, 2, 100},      // contrast x 100
    {8, 2, 0x1000},   // flags: frame-rate limit off, every other switch clear
    {10, 2, 100},     // white-balance red gain x 100
    {12, 2, 100},     // green
    {14, 2, 100},     // blue
    {16, 2, 0},       // black level
    {18, 2, 70},      // automatic-exposure target plus black level
    {20, 2, 100},     // saturation x 100
    {22, 1, 0},       // interpolation
    {23, 1, 1},       // readout mode
    {24, 2, 0},       // frame delay
    {26, 1, 0},       // advanced gain
    {27, 1, 0},       // image format
    {28, 1, 0},       // resolution index
    {29, 1, 0},       // region of interest off
    {30, 2, 0},       // region x
    {32, 2, 0},       // region y
    {34, 2, 0},       // region width
    {36, 2, 0},       // region height
    {38, 2, 500},     // frame time-out in ms
    {40, 1, 1},       // snap mode: streaming
    {41, 2, 2},       // line height
    {43, 2, 0},       // reserved, written as 0
    {45, 1, 0},       // line trigger
    {46, 2, 1},       // snap count
    {48, 2, 100},     // frame rate x 10
    {50, 1, 1},       // trigger polarity
    {51, 1, 1},       // strobe polarity
    {52, 2, 0},       // trigger delay / 10
    {54, 2, 0},       // strobe delay / 10
    {56, 2, 0},       // strobe duration / 10
    {58, 2, 0},       // debouncer time
    {62, 1, 0},       // exposure in lines, bits 16..23
};
// clang-format on

void put_be16(std::vector<uint8_t>& memory, size_t at, unsigned value) {
    // High byte first: 500 is stored as 0x01, 0xF4. The caller must make sure that both bytes lie
    // inside the memory, as nothing is checked here.
    memory[at] = uint8_t(value >> 8);
    memory[at + 1] = uint8_t(value);
}

// What the factory programs into an erased EEPROM: parameter groups 0 and 1, the identity colour
// matrix and an empty defect list.
void program_factory_eeprom(std::vector<uint8_t>& eeprom) {
    // Both groups receive the same settings; group 0 starts at 0x1F00 and group 1 at 0x1F40.
    for (size_t g = 0; g < FACTORY_GROUPS; ++g) {
        const size_t group = EEPROM_GROUPS + g * GROUP_SIZE;
        for (const GroupField& f : FACTORY_GROUP) {
            if (f.size == 2)
                put_be16(eeprom, group + f.offset, f.value);
            else
                eeprom[group + f.offset] = uint8_t(f.value);
        }
    }
    // Indexes 0, 4 and 8 are the diagonal of the 3 x 3 matrix; 100 stands for 1.00.
    for (size_t i = 0; i < 9; ++i) put_be16(eeprom, EEPROM_MATRIX + 2 * i, i % 4 == 0 ? 100 : 0);
    // The count has to be written even though it is zero: the erased bytes would read as 65535
    // entries.
    put_be16(eeprom, EEPROM_DEFECTS, 0);
}

// What the factory programs into the flash beside the firmware: for 12-bit models the sample
// table that drops the four low bits, so that loading it leaves the picture as it was. (Erased
// fixed-pattern tables load as -0.0001, which changes no 8-bit sample.)
void program_factory_flash(std::vector<uint8_t>& flash, const CatalogueRow& row) {
    // Other models keep these pages erased.
    if (row.color_mode != COLOR_MONO12) return;
    for (size_t i = 0; i < SAMPLE_TABLE_SIZE; ++i)
        flash[SAMPLE_TABLE_PAGE * Camera::FLASH_PAGE + i] = uint8_t(i >> 4);
}

// The caller passes `into` at the expected size and filled with fallback contents. A file that
// cannot be opened counts as success and leaves those contents as they are; a file of another size
// fails and leaves them too.
bool read_file(const std::string& path, std::vector<uint8_t>& into, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;  // no saved state yet
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() != into.size()) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(into.size());
        return false;
    }
    into = std::move(bytes);
    return true;
}

// Writes a neighbouring temporary file and renames it over the target, so a write that fails
// halfway leaves the previous state file in place.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temp = path + ".new";
    {
        // The inner scope closes the stream before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Buffered bytes may fail only when they reach the disk. Flushing here brings that error
        // out while it can still be reported; the destructor would swallow it.
        if (!out.flush()) {
            error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

}  // namespace

// Builds the whole power-up state: format list, register presets, then the memory images. The
// sensor family is looked up before the body has checked the model index, so the initialiser
// guards the table access itself and uses id 0 for a bad index; the check below then throws.
Camera::Camera(const CameraOptions& options, RequestLog* log)
    : options_(options),
      log_(log),
      serial_(effective_serial(options)),
      family_(sensor_family(options.model_index >= 0 && options.model_index < MODEL_COUNT
                                ? CATALOGUE[options.model_index].mid
                                : 0)) {
    if (options.model_index < 0 || options.model_index >= MODEL_COUNT)
        throw std::invalid_argument("no catalogue model " + std::to_string(options.model_index));
    // The length must match exactly because the serial is copied into a fixed EEPROM field without
    // a length byte.
    if (serial_.size() != SERIAL_LENGTH)
        throw std::invalid_argument("a serial has 12 characters: \"" + serial_ + "\"");
    if (options.name.size() > NAME_MAX)
        throw std::invalid_argument("a camera name has at most 30 characters");
    const CatalogueRow& row = CATALOGUE[options.model_index];
    color_mode_ = row.color_mode;
    sensor_width_ = row.width;
    sensor_height_ = row.height;
    // 12-bit monochrome samples take two bytes each, all other colour modes one.
    resolutions_ = resolution_list(row.width, row.height, row.color_mode == COLOR_MONO12 ? 2 : 1);
    current_ = resolutions_[0];
    fps_ = options.fps;
    faults_ = options.faults;
    fault_plan_ = FaultPlan(options.faults);

    // Presets come first, since the line length computed next replaces whatever they put in that
    // register.
    for (const RegisterValue& p : family_.sensor_presets) regs_.sensor[p.reg] = p.value;
    // The line length follows the model's width: a scale of 2 and a width of 1280 give 2 x 1650 =
    // 3300. A scale of 0 keeps the preset.
    if (family_.line_length_scale)
        regs_.sensor[sensor_reg::LINE_LENGTH] =
            uint16_t(family_.line_length_scale * (row.width + 370));
    if (!lacks_isp(row.mid))
        for (const RegisterValue& p : family_.isp_presets) regs_.isp[p.reg] = p.value;

    // The layers go on in order: erased bytes, factory contents unless switched off, then serial
    // and name. Filling the memory later would wipe what was written before.
    eeprom_.assign(EEPROM_SIZE, 0xFF);
    if (!options.factory_erased) program_factory_eeprom(eeprom_);
    // Written even to a camera whose factory contents are left out, so its serial can be read from
    // the EEPROM in either case.
    std::copy(serial_.begin(), serial_.end(), eeprom_.begin() + EEPROM_SERIAL);
    if (!options.name.empty()) {
        eeprom_[EEPROM_NAME_LENGTH] = uint8_t(options.name.size());
        std::copy(options.name.begin(), options.name.end(),
                  eeprom_.begin() + EEPROM_NAME_LENGTH + 1);
    }
    // Erased flash, but for a firmware image in its first areas (and the factory's tables).
    flash_.assign(FLASH_SIZE, 0xFF);
    // A repeatable pattern stands in for the firmware: byte i is 7i plus the version, modulo 256.
    // With a version whose low byte is 0x10 the image starts 0x10, 0x17, 0x1E.
    for (size_t i = 0; i < FLASH_AREA; ++i) flash_[i] = uint8_t(i * 7 + options.firmware_version);
    if (!options.factory_erased) program_factory_flash(flash_, row);
}

uint16_t Camera::vendor_id() const {
    return camera_vendor_id;
}

// The id shown on the bus. A generic camera shows the shared id here, while RQ_PRODUCT_ID still
// answers with the model's own, which is how a host can tell the models apart.
uint16_t Camera::product_id() const {
    return uint16_t(options_.generic ? GENERIC_PRODUCT_ID : real_product_id());
}

// The catalogue id, unaffected by the generic option. Decisions about the camera line use this
// one, so a generic camera still behaves like its model.
int Camera::real_product_id() const {
    return CATALOGUE[options_.model_index].pid;
}
int Camera::sensor_id() const {
    return CATALOGUE[options_.model_index].mid;
}

UsbStrings Camera::strings() const {
    return {"VexaSim", MODEL[options_.model_index], serial_};
}

// A negative option leaves the choice to the model: the second line runs at super speed, the first
// does not. Zero or a positive value overrides that.
bool Camera::super_speed() const {
    return options_.super_speed >= 0 ? options_.super_speed != 0
                                     : is_second_line(real_product_id());
}

// bulk_in stalls transfers on any endpoint other than this one.
uint8_t Camera::streaming_endpoint() const {
    return is_second_line(real_product_id()) ? 0x81 : 0x82;
}

// The callback tells a waiting reader to ask again before its retry time. It runs without the
// camera's mutex held.
void Camera::set_wake(std::function<void()> wake) {
    std::lock_guard<std::mutex> hold(mutex_);
    wake_ = std::move(wake);
}

// Copies the callback under the lock and calls it after release. The mutex is not recursive, so a
// callback that asks the camera for anything would deadlock if it ran inside.
void Camera::call_wake() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wake = wake_;
    }
    if (wake) wake();
}

// ---------------------------------------------------------------- control requests

int Camera::control(const ControlSetup& setup, uint8_t* data) {
    bool wake = false;
    int result = -1;
    std::function<void()> waker;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Bit 7 of the request type is the direction: set means device to host.
        const bool in = setup.request_type & 0x80;
        // The type is tested first, so a request of another kind does not use up an injected
        // failure. Both cases leave the result at -1 and skip the handlers, so no state changes.
        if ((setup.request_type & 0x7F) == VENDOR_DEVICE && !injected_failure(setup.request)) {
            if (in) {
                Reply reply;
                result = handle_in(setup, reply, data, wake);
                // Small replies are cut to the length the host asked for: a 6-byte resolution
                // reply to a 2-byte request returns 2. Flash reads leave `reply` empty and have
                // already filled `data`, so their result stands.
                if (reply.size > 0 && result >= 0) {
                    result = std::min<int>(reply.size, setup.length);
                    memcpy(data, reply.bytes, size_t(result));
                }
            } else {
                result = handle_out(setup, data, wake);
            }
        }
        // Stalled requests are logged too, with result -1.
        log_request(setup, data, result);
        if (wake) waker = wake_;
    }
    if (waker) waker();
    return result;
}

// Uses up one planned failure per call, so it must run once per request. The general count goes
// first: with two general failures and one for 0xA7 planned, the next two requests fail whatever
// they are, and the first 0xA7 after them fails as well.
bool Camera::injected_failure(uint8_t request) {
    if (faults_.fail_next > 0) {
        --faults_.fail_next;
        return true;
    }
    if (faults_.fail_request == request && faults_.fail_request_count > 0) {
        --faults_.fail_request_count;
        return true;
    }
    return false;
}

void Camera::log_request(const ControlSetup& s, const uint8_t* data, int result) {
    RequestRecord r = request_record(serial_, s, data, result);
    if (log_) {
        log_->append(r);
    } else {
        // Without a shared log the camera numbers its own records, starting one above the
        // counter's initial value.
        r.seq = ++own_seq_;
    }
    // Makes room before adding, so the oldest record goes once LOG_LIMIT is reached.
    if (log_records_.size() >= LOG_LIMIT) log_records_.pop_front();
    log_records_.push_back(std::move(r));
}

// Returns the reply size, or -1 to stall; small replies go to `reply`, flash reads to `data`.
int Camera::handle_in(const ControlSetup& s, Reply& reply, uint8_t* data, bool& wake) {
    switch (s.request) {
        case RQ_START:
        case RQ_STOP:
            // Only the second camera line waits for a start; the first streams from power-up.
            if (is_second_line(real_product_id())) {
                // Start and stop share this path. Either one abandons a frame in progress, so
                // streaming resumes at the top of a frame.
                started_ = s.request == RQ_START;
                restart_stream_locked();
                wake = true;
            }
            reply.byte(1);
            return reply.size;
        case RQ_SET_GPIO: {
            const uint8_t mask = uint8_t(s.index), levels = uint8_t(s.value);
            gpio_ = uint8_t((gpio_ & ~mask) | (levels & mask));
            // Line 3 is pulsed: a rising write fires the software trigger and the line falls again.
            if (mask & levels & SOFTWARE_TRIGGER_LINE) {
                // Has no effect outside trigger mode, but the line falls in either case, so the
                // reply shows it low.
                trigger_locked();
                gpio_ &= uint8_t(~SOFTWARE_TRIGGER_LINE);
                wake = true;
            }
            reply.byte(gpio_);
            return reply.size;
        }
        case RQ_GET_GPIO:
            reply.byte(gpio_);
            return reply.size;
        case RQ_SENSOR_READ:
            // Register values go out high byte first, whereas product id, capabilities and
            // resolutions go out low byte first.
            reply.be16(regs_.sensor[s.index]);
            return reply.size;
        case RQ_CAPABILITIES: {
            // A negative option means that the model decides: no capability bits without an ISP,
            // 0x0005 with one.
            int caps = options_.capabilities >= 0 ? options_.capabilities
                       : lacks_isp(sensor_id())   ? 0
                                                  : 0x0005;
            reply.le16(unsigned(caps));
            return reply.size;
        }
        case RQ_PRODUCT_ID:
            reply.le16(unsigned(real_product_id()));
            return reply.size;
        case RQ_RESOLUTION:
            switch (s.index) {
                case RES_COUNT:
                    reply.le16(unsigned(resolutions_.size()));
                    return reply.size;
                case RES_MAXIMUM:
                    reply.le16(unsigned(sensor_width_));
                    reply.le16(unsigned(sensor_height_));
                    return reply.size;
                case RES_DESCRIBE: {
                    // The index comes from the host, so it is checked before it is used; an index
                    // past the end stalls.
                    if (s.value >= resolutions_.size()) return -1;
                    const Resolution& r = resolutions_[s.value];
                    reply.le16(unsigned(r.width));
                    reply.le16(unsigned(r.height));
                    reply.le16(unsigned(r.bytes_per_pixel));
                    return reply.size;
                }
                case RES_READOUT_MODE:
                    // Only the low byte of wValue is kept. This sub-command acknowledges with 0,
                    // where most other settings answer 1.
                    readout_mode_ = s.value & 0xFF;
                    reply.byte(0);
                    return reply.size;
                default:
                    return -1;
            }
        case RQ_SELECT_RESOLUTION: {
            // Both checks come before any change, so a refused selection leaves the running stream
            // alone.
            if (s.index != SELECT_INDEX || s.value >= resolutions_.size()) return -1;
            current_ = resolutions_[s.value];
            // Back to whole pictures: scene_format_locked no longer applies the window's origin.
            region_active_ = false;
            restart_stream_locked();
            wake = true;
            reply.le16(unsigned(current_.width));
            reply.le16(unsigned(current_.height));
            reply.le16(unsigned(current_.bytes_per_pixel));
            return reply.size;
        }
        case RQ_REGION: {
            // The request has no room for a size, so the window is recognised by its origin alone.
            // The answer is the bytes per pixel if the last window written was accepted at that
            // origin, and 0 if it was refused or lies elsewhere.
            const bool same = region_.accepted && region_.x == s.value && region_.y == s.index;
            reply.byte(same ? unsigned(current_.bytes_per_pixel) : 0);
            return reply.size;
        }
        case RQ_EEPROM_READ:
            if (s.index >= EEPROM_SIZE) return -1;
            reply.byte(eeprom_[s.index]);
            return reply.size;
        case RQ_HIGH_SPEED:
            high_speed_ = s.value != 0;
            reply.byte(1);
            return reply.size;
        case RQ_FIRMWARE_VERSION:
            // Two big-endian halves, upper one first, so 0x12345678 is sent as 12 34 56 78.
            reply.be16(options_.firmware_version >> 16);
            reply.be16(options_.firmware_version & 0xFFFF);
            return reply.size;
        case RQ_SNAP_MODE: {
            // Not every sensor family takes its trigger mode from this request. Comparing the mode
            // before and after lets the stream run on undisturbed where the request makes no
            // difference.
            const bool was = triggered_locked();
            snap_request_ = s.value;
            if (triggered_locked() != was) {
                // Frames still queued belong to the mode being left and must not appear after a
                // later switch back.
                pending_frames_ = 0;
                restart_stream_locked();
                wake = true;
            }
            reply.byte(1);
            return reply.size;
        }
        case RQ_LINE_SCAN:
            switch (s.index) {
                case LINE_HEIGHT:
                    line_height_ = s.value;
                    break;
                case LINE_TRIGGER:
                    line_trigger_ = s.value == 1;
                    break;
                case SNAP_COUNT:
                    // A count of zero is taken as one, so that a trigger yields at least one
                    // frame.
                    requested_snap_count_ = s.value ? s.value : 1;
                    break;
                default:
                    return -1;
            }
            reply.byte(1);
            return reply.size;
        case RQ_ISP_READ:
            // ISP registers can be reached by request on models that have an ISP and firmware
            // above 0x82FF; others stall, here and in the write.
            if (lacks_isp(sensor_id()) || options_.firmware_version <= 0x82FF) return -1;
            reply.be16(regs_.isp[s.index]);
            return reply.size;
        case RQ_FLASH_READ: {
            // wIndex counts pages, not bytes. The sum is checked against the flash size before the
            // copy, and the caller's buffer must hold wLength bytes.
            const size_t offset = size_t(s.index) * FLASH_PAGE;
            if (s.length > MAX_TRANSFER || offset + s.length > FLASH_SIZE) return -1;
            memcpy(data, flash_.data() + offset, s.length);
            return s.length;
        }
        default:
            return -1;
    }
}

// Returns wLength when the request is accepted, or -1 to stall. `wake` is set when the change may
// make a waiting reader's next transfer due.
int Camera::handle_out(const ControlSetup& s, const uint8_t* data, bool& wake) {
    switch (s.request) {
        case RQ_LEGACY_INIT:
            ++a1_requests_;
            break;
        case RQ_SENSOR_WRITE:
            wake = write_sensor_locked(s.index, s.value);
            break;
        case RQ_PARAM_WRITE:
            // An unknown slot stalls and stores nothing.
            if (s.index >= regs_.param.size()) return -1;
            regs_.param[s.index] = s.value;
            break;
        case RQ_REGION: {
            // The size travels as four data bytes, so the length is checked before they are read.
            if (s.length != 4) return -1;
            Region r;
            r.x = s.value;
            r.y = s.index;
            // Low byte first: 0x80, 0x02 is a width of 640.
            r.width = data[0] | data[1] << 8;
            r.height = data[2] | data[3] << 8;
            // The sensor reads out even-aligned windows that lie on the sensor.
            r.accepted = r.width > 0 && r.height > 0 && r.x + r.width <= sensor_width_ &&
                         r.y + r.height <= sensor_height_ &&
                         ((r.x | r.y | r.width | r.height) & 1) == 0;
            // A refused window is stored as well. The write itself succeeds, and the host learns
            // of the refusal by reading RQ_REGION back; the stream keeps its previous format
            // meanwhile.
            region_ = r;
            if (r.accepted) {
                // Windows are cut from the full-size picture, so they take the bytes per pixel of
                // the first list entry.
                current_ = {r.width, r.height, resolutions_[0].bytes_per_pixel};
                region_active_ = true;
                restart_stream_locked();
                wake = true;
            }
            break;
        }
        case RQ_EEPROM_WRITE:
            if (s.index >= EEPROM_SIZE) return -1;
            // One byte per request, taken from the low half of wValue.
            eeprom_[s.index] = uint8_t(s.value);
            break;
        case RQ_ISP_WRITE:
            if (lacks_isp(sensor_id()) || options_.firmware_version <= 0x82FF) return -1;
            wake = write_isp_locked(s.index, s.value);
            break;
        case RQ_FLASH_WRITE:
            // Erasing ignores wIndex and clears all the firmware areas at once; firmware_erased_
            // remembers that it happened.
            if (s.value == 1) {  // erase the firmware
                std::fill(flash_.begin(), flash_.begin() + FIRMWARE_AREAS * FLASH_AREA, 0xFF);
                firmware_erased_ = true;
            } else if (s.value == 0) {
                const size_t offset = size_t(s.index) * FLASH_PAGE;
                if (s.length > MAX_TRANSFER || offset + s.length > FLASH_SIZE) return -1;
                // NOR flash: programming only clears bits; an area is prepared (erased) first.
                for (size_t i = 0; i < s.length; ++i) flash_[offset + i] &= data[i];
            } else {
                return -1;
            }
            break;
        case RQ_FLASH_PREPARE: {
            // Here wIndex counts whole erase areas, unlike the reads and writes, where it counts
            // pages.
            const size_t offset = size_t(s.index) * FLASH_AREA;
            if (s.value != 1 || offset >= FLASH_SIZE) return -1;
            std::fill(flash_.begin() + offset, flash_.begin() + offset + FLASH_AREA, 0xFF);
            break;
        }
        default:
            return -1;
    }
    return s.length;
}

// ---------------------------------------------------------------- modes

// Register writes that change the stream: a switch of trigger mode, a new frame-rate limit.
bool Camera::write_sensor_locked(uint16_t reg, uint16_t value) {
    // The mode is derived from the registers, so it is compared around the write. Rewriting the
    // same mode neither drops queued frames nor breaks the frame in progress.
    const bool was = triggered_locked();
    regs_.sensor[reg] = value;
    if (triggered_locked() == was) return false;
    pending_frames_ = 0;
    restart_stream_locked();
    return true;
}

// Returns whether a waiting reader should be woken. Only the pacing starts afresh; a frame in
// progress is finished, unlike after restart_stream_locked. Other registers are simply stored and
// take effect when they are next read.
bool Camera::write_isp_locked(uint16_t reg, uint16_t value) {
    regs_.isp[reg] = value;
    if (reg != isp_reg::FRAME_RATE_ON && reg != isp_reg::FRAME_RATE) return false;
    pacer_.restart();  // the new rate counts from the next frame
    return true;
}

// Works the mode out from current state at each call, so there is no separate flag to fall out of
// step. With mask 0x0100 and a register value of 0x0180, bit_set means triggered and bit_clear
// means free-running; equals compares the whole register.
bool Camera::triggered_locked() const {
    const uint16_t v = regs_.sensor[family_.trigger_reg];
    switch (family_.trigger) {
        case TriggerSource::snap_request:
            return snap_request_ == 1;
        case TriggerSource::bit_set:
            return (v & family_.trigger_mask) != 0;
        case TriggerSource::bit_clear:
            return (v & family_.trigger_mask) == 0;
        case TriggerSource::equals:
            return v == family_.trigger_mask;
    }
    return false;
}

// How many frames one trigger yields. The source depends on the model: the line-scan request, a
// fixed 1 without an ISP, or the ISP register. Zero counts as one.
int Camera::snap_count_locked() const {
    int n = family_.snap_count_by_request ? requested_snap_count_
            : lacks_isp(sensor_id())      ? 1
                                          : regs_.isp[isp_reg::SNAP_COUNT];
    return n > 0 ? n : 1;
}

// The lowest applicable rate wins. With 30 configured, a sensor limit of 24 and a rate register of
// 100 (10.0 frames per second), the result is 10. A configured 0 skips the sensor limit but still
// obeys the register. The caller must hold the mutex.
double Camera::fps_locked() const {
    double f = fps_;
    // A paced camera runs no faster than its sensor's timing allows (exposure, frame length);
    // an unpaced one (fps 0, for tests) ignores it.
    if (f > 0) {
        const double sensor = sensor_fps_limit(sensor_id(), family_, regs_);
        if (sensor > 0) f = std::min(f, sensor);
    }
    if (!lacks_isp(sensor_id()) && regs_.isp[isp_reg::FRAME_RATE_ON] == 1) {
        // The register holds tenths of a frame per second. The floor of 0.1 keeps a register value
        // of 0 from turning into rate 0, which means unpaced.
        const double limit = std::max(0.1, regs_.isp[isp_reg::FRAME_RATE] / 10.0);
        f = f > 0 ? std::min(f, limit) : limit;
    }
    return f;
}

double Camera::brightness_locked() const {
    return scene_brightness(family_, regs_);
}

// The camera's own exposure loop (ISP register 25 bit 0, target x 16 in register 26) moves the
// brightness halfway to its target each frame; otherwise the registers decide.
double Camera::frame_brightness_locked() {
    // All three conditions are needed: a model with an ISP, the loop switched on, and a target
    // above zero.
    const bool own_loop = !lacks_isp(sensor_id()) && (regs_.isp[isp_reg::AUTO_EXPOSURE] & 1) &&
                          regs_.isp[isp_reg::AUTO_TARGET] > 0;
    if (!own_loop) {
        // A negative value marks the loop as not running, so that switching it on again starts
        // from the registers' brightness and not from an old value.
        loop_brightness_ = -1;
        return brightness_locked();
    }
    if (loop_brightness_ < 0) loop_brightness_ = brightness_locked();
    const double goal = regs_.isp[isp_reg::AUTO_TARGET] / 16.0 / SCENE_MEAN_AT_FULL_SCALE;
    // Each call takes a step: from 0.2 towards 1.0 it gives 0.6, then 0.8. It must therefore run
    // once per frame, which start_frame_locked sees to.
    loop_brightness_ += (goal - loop_brightness_) / 2;
    return loop_brightness_;
}

SceneFormat Camera::scene_format_locked() const {
    SceneFormat f;
    f.width = current_.width;
    f.height = current_.height;
    f.bytes_per_pixel = current_.bytes_per_pixel;
    f.color_mode = color_mode_;
    // A window keeps the full sensor as its scene and shifts the origin, so it shows its own part
    // of the picture. Without one, the scene is as large as the frame.
    if (region_active_) {
        f.scene_width = sensor_width_;
        f.scene_height = sensor_height_;
        f.origin_x = region_.x;
        f.origin_y = region_.y;
    } else {
        f.scene_width = f.width;
        f.scene_height = f.height;
    }
    return f;
}

// Gives up the frame in progress without advancing frame_number_. The caller must hold the mutex
// and arrange the wake.
void Camera::restart_stream_locked() {
    in_frame_ = false;
    pacer_.restart();
}

// Holds a frame once some of it has been sent. A hold set between frames therefore still lets the
// next frame's first piece through.
bool Camera::held_mid_frame_locked() const {
    return hold_mid_frame_ && in_frame_ && frame_.offset > 0;
}

// Queues one burst. In free-running mode a trigger is ignored, not saved up for later.
void Camera::trigger_locked() {
    if (!triggered_locked()) return;
    if (pending_frames_ == 0 && !in_frame_) pacer_.restart();  // the burst starts now
    // Triggers during a burst add up: 2 frames left plus a snap count of 3 make 5.
    pending_frames_ = std::min(MAX_PENDING_FRAMES, pending_frames_ + snap_count_locked());
}

// ---------------------------------------------------------------- the frame stream

// A transfer: the stream is paced, then the next frame begins as the fault plan has it, then the
// link's throughput cap may hold the transfer back; the piece taken is drawn outside the lock.
BulkReply Camera::bulk_in(uint8_t endpoint, uint8_t* buffer, size_t length, Clock::time_point now) {
    Piece piece;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Checked before anything else, so a stalled stream keeps its place in the frame and
        // continues from there when the stall is lifted.
        if (endpoint != streaming_endpoint() || faults_.stall_stream) return stall();
        // RQ_START wakes the reader, so the retry time is just a fallback.
        if (is_second_line(real_product_id()) && !started_) return wait_until(now + IDLE_RETRY);
        if (held_mid_frame_locked()) return wait_until(now + IDLE_RETRY);  // woken on release
        if (auto later = begin_frame_locked(now)) return wait_until(*later);
        // A transfer stops at the end of the frame. With 64 KiB requests a 307200-byte frame
        // arrives as four full transfers and one of 45056 bytes, and the next frame begins in a
        // fresh transfer.
        const size_t count = std::min(length, frame_.total - frame_.offset);
        // Asked before the piece is taken, so a transfer that is held back loses nothing and the
        // retry gets the same bytes.
        if (auto ready = cap_.hold_back(now, frame_.asked, count, faults_.throughput_cap))
            return wait_until(*ready);
        piece = take_piece_locked(count);
    }
    // The piece is a copy of all that drawing needs, so control requests need not wait for the
    // rendering.
    draw_piece(piece, buffer);
    BulkReply r;
    r.kind = BulkReply::Kind::data;
    r.bytes = piece.count;
    return r;
}

// Begins the next frame unless one is in progress; returns when to ask again if none is due yet.
// A bounded number of missing frames per call.
std::optional<Clock::time_point> Camera::begin_frame_locked(Clock::time_point now) {
    for (int skipped = 0; !in_frame_; ++skipped) {
        // Missing frames keep the loop going. If the plan drops frame after frame, this bound ends
        // the call, releases the lock and has the reader return a millisecond later.
        if (skipped > 1000) return now + std::chrono::milliseconds(1);
        const bool trig = triggered_locked();
        // The request that fires a trigger also wakes the reader, so a trigger need not wait out
        // the retry time.
        if (trig && pending_frames_ == 0) return now + IDLE_RETRY;
        const FramePacer::Slot slot = pacer_.next_slot(now, fps_locked(), !trig);
        // Counted before the wait is returned; otherwise the missed frames would be lost when the
        // next slot still lies ahead.
        skip_frames_locked(slot.missed);
        if (slot.wait) return slot.wait;
        // A trigger's frame is used up even if the plan then drops it, so a burst of 3 with one
        // missing frame delivers 2.
        if (trig) --pending_frames_;
        // Asked once a frame is really due. Asking before the wait would use up a planned fault on
        // each retry.
        const FrameFault fault = fault_plan_.next_frame();
        if (fault == FrameFault::missing)
            skip_frames_locked(1);
        else
            start_frame_locked(fault, now);
    }
    return std::nullopt;
}

// The frame number moves on as well, so skipped frames show up as a gap in the numbering.
void Camera::skip_frames_locked(uint64_t count) {
    frames_skipped_ += count;
    frame_number_ += count;
}

// The frame takes the format and brightness in force now; a cut one ends after half its pixels,
// an over-long one carries zeros after them.
void Camera::start_frame_locked(FrameFault fault, Clock::time_point now) {
    // Remembers cut and over-long frames by number, giving up the oldest entry at the limit.
    // Missing frames do not come through here.
    if (fault != FrameFault::none) {
        if (broken_frames_.size() >= BROKEN_FRAMES_KEPT) broken_frames_.pop_front();
        broken_frames_.push_back(frame_number_);
    }
    in_frame_ = true;
    frame_.offset = 0;
    frame_.format = scene_format_locked();
    // The first factor is widened, so the product is computed in size_t and not in int.
    frame_.payload = size_t(current_.width) * current_.height * current_.bytes_per_pixel;
    // Only the total varies: 640 x 480 at one byte has a payload of 307200, and a cut frame ends
    // at 153600. The payload keeps the full size, as draw_piece uses it to tell picture from
    // surplus.
    frame_.total = fault == FrameFault::cut          ? frame_.payload / 2
                   : fault == FrameFault::lengthened ? frame_.payload + long_frame_extra
                                                     : frame_.payload;
    // Fixed here for the whole frame, so a register write partway through cannot change the
    // brightness between two pieces.
    frame_.brightness = frame_brightness_locked();
    frame_.asked = now;
}

// Copies number and offset before advancing them. When the last byte is taken, the frame is closed
// and begin_frame_locked starts the next one on the following transfer.
Camera::Piece Camera::take_piece_locked(size_t count) {
    const Piece piece{frame_number_,  frame_.offset, count,
                      frame_.payload, frame_.format, frame_.brightness};
    frame_.offset += count;
    if (frame_.offset == frame_.total) {
        in_frame_ = false;
        ++frames_sent_;
        ++frame_number_;
    }
    return piece;
}

void Camera::draw_piece(const Piece& piece, uint8_t* buffer) {
    // The part of the piece that is picture. With a payload of 1000, a piece of 300 at offset 900
    // has 100 picture bytes and 200 zeros; from offset 1000 on it is all zeros.
    const size_t image =
        piece.offset < piece.payload ? std::min(piece.count, piece.payload - piece.offset) : 0;
    {
        // The scene object has a lock of its own. Configuring and rendering need one unbroken
        // hold, or another reader's format could slip in between.
        std::lock_guard<std::mutex> hold(render_mutex_);
        scene_.configure(piece.format, piece.brightness);
        scene_.render(piece.frame, piece.offset, buffer, image);
    }
    memset(buffer + image, 0, piece.count - image);  // the surplus of an over-long frame
}

// ---------------------------------------------------------------- state files

bool Camera::load_state(const std::string& dir, std::string& error) {
    // Works on copies and swaps both in at the end, so an error in either file leaves the camera
    // unchanged. The current contents serve as the fallback for a file that does not exist.
    std::vector<uint8_t> eeprom(EEPROM_SIZE), flash(FLASH_SIZE);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        eeprom = eeprom_;
        flash = flash_;
    }
    if (!read_file(dir + "/" + serial_ + ".eeprom", eeprom, error) ||
        !read_file(dir + "/" + serial_ + ".flash", flash, error))
        return false;
    // A name given in the options wins over the one in the saved EEPROM.
    if (!options_.name.empty()) {
        eeprom[EEPROM_NAME_LENGTH] = uint8_t(options_.name.size());
        std::copy(options_.name.begin(), options_.name.end(),
                  eeprom.begin() + EEPROM_NAME_LENGTH + 1);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    eeprom_ = std::move(eeprom);
    flash_ = std::move(flash);
    return true;
}

// Copies both memories under one hold, so they belong to the same moment, and writes the files
// without blocking the camera. If the EEPROM file fails, the flash file is not attempted.
bool Camera::save_state(const std::string& dir, std::string& error) const {
    std::vector<uint8_t> eeprom, flash;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        eeprom = eeprom_;
        flash = flash_;
    }
    return write_file(dir + "/" + serial_ + ".eeprom", eeprom, error) &&
           write_file(dir + "/" + serial_ + ".flash", flash, error);
}

// ---------------------------------------------------------------- accessors

uint16_t Camera::sensor_register(uint16_t reg) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return regs_.sensor[reg];
}

// Takes the same path as RQ_SENSOR_WRITE, so a mode switch made here restarts the stream too. The
// wake follows after the lock is released.
void Camera::set_sensor_register(uint16_t reg, uint16_t value) {
    bool wake;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wake = write_sensor_locked(reg, value);
    }
    if (wake) call_wake();
}

uint16_t Camera::isp_register(uint16_t reg) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return regs_.isp[reg];
}

// Same effect on pacing as RQ_ISP_WRITE, but without that request's tests for an ISP and firmware
// version, and without a log entry.
void Camera::set_isp_register(uint16_t reg, uint16_t value) {
    bool wake;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wake = write_isp_locked(reg, value);
    }
    if (wake) call_wake();
}

// A number past the end reads as 0.
uint16_t Camera::param_slot(uint16_t number) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return number < regs_.param.size() ? regs_.param[number] : 0;
}

// Clamps to the memory and may return fewer bytes than asked, or none. The address is clamped
// first, so the subtraction for the count cannot wrap below zero.
std::vector<uint8_t> Camera::eeprom_read(size_t address, size_t count) const {
    std::lock_guard<std::mutex> hold(mutex_);
    address = std::min(address, EEPROM_SIZE);
    count = std::min(count, EEPROM_SIZE - address);
    return {eeprom_.begin() + address, eeprom_.begin() + address + count};
}

// Bytes that would fall past the end are dropped without an error.
void Camera::eeprom_write(size_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < bytes.size() && address + i < EEPROM_SIZE; ++i)
        eeprom_[address + i] = bytes[i];
}

std::vector<uint8_t> Camera::flash_read(size_t offset, size_t count) const {
    std::lock_guard<std::mutex> hold(mutex_);
    offset = std::min(offset, FLASH_SIZE);
    count = std::min(count, FLASH_SIZE - offset);
    return {flash_.begin() + offset, flash_.begin() + offset + count};
}

// Replaces the bytes outright, so it can set bits that RQ_FLASH_WRITE could only clear. Bytes past
// the end are dropped.
void Camera::flash_write(size_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < bytes.size() && offset + i < FLASH_SIZE; ++i)
        flash_[offset + i] = bytes[i];
}

uint8_t Camera::gpio() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return gpio_;
}

void Camera::set_gpio(uint8_t levels) {
    std::lock_guard<std::mutex> hold(mutex_);
    gpio_ = levels;
}

bool Camera::triggered() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return triggered_locked();
}

int Camera::snap_count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return snap_count_locked();
}

int Camera::readout_mode() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return readout_mode_;
}

int Camera::line_height() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return line_height_;
}

bool Camera::line_trigger() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return line_trigger_;
}

bool Camera::high_speed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return high_speed_;
}

bool Camera::firmware_erased() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return firmware_erased_;
}

int Camera::a1_requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return a1_requests_;
}

// The first camera line streams from power-up, so started_ matters to the second line alone.
bool Camera::streaming() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return !is_second_line(real_product_id()) || started_;
}

Resolution Camera::frame_format() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return current_;
}

SceneFormat Camera::scene_format() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return scene_format_locked();
}

// Appends to the list, so the indexes already known to a host stay valid and the new format is
// selected by the last one.
void Camera::add_resolution(const Resolution& resolution) {
    std::lock_guard<std::mutex> hold(mutex_);
    resolutions_.push_back(resolution);
}

// The brightness given by the registers. It neither shows nor advances the camera's own exposure
// loop, so asking does not disturb the frames.
double Camera::brightness() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return brightness_locked();
}

double Camera::fps() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return fps_locked();
}

// A negative rate is taken as 0, meaning unpaced. The pacer starts afresh, and the wake spares the
// reader a retry time worked out at the old rate.
void Camera::set_fps(double fps) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        fps_ = std::max(0.0, fps);
        pacer_.restart();
    }
    call_wake();
}

uint64_t Camera::frames_sent() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_sent_;
}

uint64_t Camera::frames_skipped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_skipped_;
}

// Frame numbers of cut and over-long frames, oldest first, at most the last 4096.
std::vector<uint64_t> Camera::broken_frames() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return {broken_frames_.begin(), broken_frames_.end()};
}

// The plan reports into a copy, so the stored options stay as they were set.
FaultOptions Camera::faults() const {
    std::lock_guard<std::mutex> hold(mutex_);
    FaultOptions f = faults_;
    fault_plan_.report(f);
    return f;
}

// Builds a new plan, so cuts, extra lengths and drops ordered earlier are discarded.
void Camera::set_faults(const FaultOptions& faults) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        faults_ = faults;
        fault_plan_ = FaultPlan(faults);
    }
    call_wake();
}

// Replaces the count still outstanding and does not add to it.
void Camera::fail_next_requests(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    faults_.fail_next = count;
}

// One request code can be set to fail at a time; a second call replaces the first.
void Camera::fail_requests(uint8_t request, int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    faults_.fail_request = request;
    faults_.fail_request_count = count;
}

// Needs no wake: the plan is consulted when the next frame begins, so a frame in progress is not
// affected.
void Camera::cut_frames(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    fault_plan_.cut(count);
}

void Camera::lengthen_frames(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    fault_plan_.lengthen(count);
}

void Camera::drop_frames(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    fault_plan_.drop(count);
}

// Applies from the next transfer on, even within a frame, since bulk_in passes the cap along each
// time. Negative values become 0.
void Camera::set_throughput_cap(double bytes_per_second) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        faults_.throughput_cap = std::max(0.0, bytes_per_second);
    }
    call_wake();
}

void Camera::set_stream_stalled(bool stalled) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        faults_.stall_stream = stalled;
    }
    call_wake();
}

// The wake matters on release: a held reader has been told to come back only after IDLE_RETRY.
void Camera::hold_mid_frame(bool on) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        hold_mid_frame_ = on;
    }
    call_wake();
}

bool Camera::held_mid_frame() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return held_mid_frame_locked();
}

std::vector<RequestRecord> Camera::requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return {log_records_.begin(), log_records_.end()};
}

// Empties this camera's list alone; a shared log keeps its records, and the camera's own numbering
// continues where it was.
void Camera::clear_requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    log_records_.clear();
}

}  // namespace vexasim
