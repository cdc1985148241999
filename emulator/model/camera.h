// One emulated camera of a catalogue model: it answers the camera's vendor requests on endpoint 0
// and streams its moving test picture on the bulk endpoint, with the faults it was told to inject.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera_options.h"
#include "frame_stream.h"
#include "request_log.h"
#include "scene.h"
#include "sensor_model.h"
#include "usb_device.h"

namespace vexasim {

// One entry of the camera's resolution list (requests 0xAB, 0xAC).
struct Resolution {
    int width, height, bytes_per_pixel;
};

class Camera : public UsbDevice {
  public:
    static constexpr size_t EEPROM_SIZE = 8192;
    static constexpr size_t FLASH_SIZE = 1 << 20;  // 16 areas of 64 KiB
    static constexpr size_t FLASH_PAGE = 256;
    static constexpr size_t FLASH_AREA = 65536;
    static constexpr size_t MAX_TRANSFER = 4096;  // data stage of a flash request
    static constexpr size_t FIRMWARE_AREAS = 4;   // flash areas 0..3 hold the firmware
    static constexpr size_t LOG_LIMIT = 1 << 17;  // requests kept in memory; older ones are dropped

    // `options.model_index` must name a catalogue row. `log` (may be null) numbers the requests
    // of all cameras of a run and writes them as text; it must outlive the camera.
    explicit Camera(const CameraOptions& options, RequestLog* log = nullptr);

    // UsbDevice
    uint16_t vendor_id() const override;
    uint16_t product_id() const override;
    bool super_speed() const override;
    UsbStrings strings() const override;  // "VexaSim", the model name, the serial number
    int control(const ControlSetup& setup, uint8_t* data) override;
    BulkReply bulk_in(uint8_t endpoint, uint8_t* buffer, size_t length,
                      Clock::time_point now) override;
    void set_wake(std::function<void()> wake) override;

    // Identity.
    const CameraOptions& options() const { return options_; }
    const std::string& serial() const { return serial_; }
    int real_product_id() const;  // the catalogue id, also for a camera with the generic id
    int sensor_id() const;
    uint8_t streaming_endpoint() const;  // 0x81 for the second camera line, else 0x82
    const std::vector<Resolution>& resolutions() const { return resolutions_; }

    // State files DIR/<serial>.eeprom and DIR/<serial>.flash. A missing file leaves that memory
    // as it is; a file of the wrong size is an error. An explicitly given name is stored again
    // after loading, so the command line wins over the saved EEPROM.
    bool load_state(const std::string& dir, std::string& error);
    bool save_state(const std::string& dir, std::string& error) const;

    // Registers and memories, for tests. Register writes act as the requests would (a trigger
    // mode bit, a frame-rate limit).
    uint16_t sensor_register(uint16_t reg) const;
    void set_sensor_register(uint16_t reg, uint16_t value);
    uint16_t isp_register(uint16_t reg) const;
    void set_isp_register(uint16_t reg, uint16_t value);
    uint16_t param_slot(uint16_t number) const;
    std::vector<uint8_t> eeprom_read(size_t address, size_t count) const;  // clipped to the EEPROM
    void eeprom_write(size_t address, const std::vector<uint8_t>& bytes);  // clipped likewise
    std::vector<uint8_t> flash_read(size_t offset, size_t count) const;
    void flash_write(size_t offset, const std::vector<uint8_t>& bytes);  // plain overwrite

    // Modes and I/O.
    uint8_t gpio() const;
    void set_gpio(uint8_t levels);  // e.g. the levels of input lines
    bool triggered() const;         // snap mode: frames only after a trigger
    int snap_count() const;         // frames per trigger
    int readout_mode() const;
    int line_height() const;
    bool line_trigger() const;
    bool high_speed() const;
    bool firmware_erased() const;
    int a1_requests() const;          // how often request 0xA1 arrived
    bool streaming() const;           // first line: always; second line: between 0xA2 and 0xA3
    Resolution frame_format() const;  // the size and pixel size of the frames now sent
    double brightness() const;        // the picture's brightness for the current registers
    double fps() const;               // the frame rate in force, 0 = as fast as taken
    void set_fps(double fps);
    // What the frames now sent show (for a region, its place on the whole scene).
    SceneFormat scene_format() const;
    // Appends an entry to the resolution list (requests 0xAB, 0xAC), for sizes the list lacks;
    // not while another thread looks at resolutions().
    void add_resolution(const Resolution& resolution);

    // Frame counters: frames sent whole, and frames skipped (host late, or a missing-frame fault).
    uint64_t frames_sent() const;
    uint64_t frames_skipped() const;
    // The numbers of the frames sent cut short or over-long, oldest first (the last 4096).
    std::vector<uint64_t> broken_frames() const;

    // Faults. The counts run down as faults are injected.
    FaultOptions faults() const;
    void set_faults(const FaultOptions& faults);
    void fail_next_requests(int count);
    void fail_requests(uint8_t request, int count);
    void cut_frames(int count);       // short frames
    void lengthen_frames(int count);  // over-long frames
    void drop_frames(int count);      // missing frames
    void set_throughput_cap(double bytes_per_second);
    void set_stream_stalled(bool stalled);
    // Holds the stream between two transfers of a frame: while on, a frame of which some but not
    // all bytes are sent gets no more until it is switched off; a restart of the stream (a new
    // mode, size or region) still drops that frame. held_mid_frame(): a frame is held now.
    void hold_mid_frame(bool on);
    bool held_mid_frame() const;

    // The control requests answered so far, oldest first.
    std::vector<RequestRecord> requests() const;
    void clear_requests();

  private:
    struct Region {
        int x = 0, y = 0, width = 0, height = 0;
        bool accepted = false;
    };
    struct Reply {
        uint8_t bytes[8];
        int size = 0;
        void le16(unsigned v) {
            bytes[size++] = uint8_t(v);
            bytes[size++] = uint8_t(v >> 8);
        }
        void be16(unsigned v) {
            bytes[size++] = uint8_t(v >> 8);
            bytes[size++] = uint8_t(v);
        }
        void byte(unsigned v) { bytes[size++] = uint8_t(v); }
    };

    // Each handler runs under mutex_ and returns the control() result; IN handlers fill `reply`.
    int handle_in(const ControlSetup& s, Reply& reply, uint8_t* data, bool& wake);
    int handle_out(const ControlSetup& s, const uint8_t* data, bool& wake);
    bool injected_failure(uint8_t request);
    void log_request(const ControlSetup& s, const uint8_t* data, int result);

    bool write_sensor_locked(uint16_t reg, uint16_t value);  // true: wake the bus
    bool write_isp_locked(uint16_t reg, uint16_t value);
    bool triggered_locked() const;
    int snap_count_locked() const;
    double fps_locked() const;
    double brightness_locked() const;
    double frame_brightness_locked();
    SceneFormat scene_format_locked() const;
    void restart_stream_locked();  // drops the frame in progress and restarts the frame clock
    bool held_mid_frame_locked() const;
    void trigger_locked();
    void call_wake();

    // The steps of a bulk-IN transfer (bulk_in).
    struct Piece {  // what a transfer carries, drawn outside the lock
        uint64_t frame;
        size_t offset, count, payload;
        SceneFormat format;
        double brightness;
    };
    std::optional<Clock::time_point> begin_frame_locked(Clock::time_point now);
    void skip_frames_locked(uint64_t count);
    void start_frame_locked(FrameFault fault, Clock::time_point now);
    Piece take_piece_locked(size_t count);
    void draw_piece(const Piece& piece, uint8_t* buffer);

    CameraOptions options_;
    RequestLog* log_;
    std::string serial_;
    const SensorFamily& family_;
    int color_mode_;
    int sensor_width_, sensor_height_;
    std::vector<Resolution> resolutions_;

    mutable std::mutex mutex_;  // guards everything below
    std::function<void()> wake_;
    Registers regs_;
    std::vector<uint8_t> eeprom_, flash_;
    uint8_t gpio_ = 0;
    int snap_request_ = 0;  // value of the last 0xB4
    int requested_snap_count_ = 1;
    int readout_mode_ = 1, line_height_ = 2;
    bool line_trigger_ = false, high_speed_ = false, firmware_erased_ = false;
    int a1_requests_ = 0;
    bool started_ = false;  // second line: 0xA2 received and no 0xA3 since
    Resolution current_;
    Region region_;
    bool region_active_ = false;
    double fps_;
    FaultOptions faults_;  // the frame-fault counts live in fault_plan_
    bool hold_mid_frame_ = false;
    std::deque<RequestRecord> log_records_;
    uint64_t own_seq_ = 0;

    // The stream.
    struct Frame {  // the frame being sent
        size_t offset = 0, total = 0, payload = 0;
        SceneFormat format{};
        double brightness = 0;
        Clock::time_point asked{};  // when the host first asked for it
    };
    bool in_frame_ = false;
    Frame frame_;
    double loop_brightness_ = -1;  // the camera's own exposure loop, -1 while it is off
    uint64_t frame_number_ = 0, frames_sent_ = 0, frames_skipped_ = 0;
    std::deque<uint64_t> broken_frames_;
    int pending_frames_ = 0;  // triggered mode: frames still owed to triggers
    FramePacer pacer_;
    FaultPlan fault_plan_;
    ThroughputCap cap_;

    std::mutex render_mutex_;  // guards scene_; taken after mutex_ is released
    Scene scene_;
};

}  // namespace vexasim
