// Stored settings: parameter groups, colour matrix, fixed-pattern and 12-bit tables, properties,
// serial number and user data.
#include "core/setup/persistence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/areas/acquisition.h"
#include "core/areas/autoexposure.h"
#include "core/areas/discovery.h"
#include "core/areas/exposure.h"
#include "core/areas/gain.h"
#include "core/areas/resolution.h"
#include "core/areas/trigger.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/pipeline.h"
#include "core/pipeline/tone_setters.h"
#include "core/pipeline/whitebalance.h"
#include "core/protocol/protocol.h"
#include "core/protocol/sensor_table.h"

namespace {

// Two erased bytes read back as 0xFFFF. decode_group tests for this in the time-out, snap count,
// frame rate, delay and debouncer fields and puts a usable value in its place.
constexpr uint16_t ERASED = 0xFFFF;
constexpr int FPN_PRODUCT_IDS[] = {0x3B1B, 0x3A3B};  // cameras with stored fixed-pattern tables
constexpr int FPN_FIRMWARE = 0x830F;                 // ... and every firmware above this one
constexpr int TABLE_12_COLOUR_MODE = 6;
constexpr int TABLE_12_SIZE = 4096;
// The column tables start 64 pages apart (1024, 1088, 1152), so with 256-byte pages and two bytes
// a value each has room for 64 * 256 / 2 = 8192 values. The row table has the 128 pages from 1152
// to the end of the area at 1279, which is 16384 values.
constexpr int FPN_COLUMN_MAX = 64 * FLASH_PAGE / 2;  // values between two column tables' pages
constexpr int FPN_ROW_MAX = 128 * FLASH_PAGE / 2;    // values from the row page to the area's end
constexpr int MATRIX_SIZE = 9;
constexpr double DIAGONAL_MIN = 0.1, DIAGONAL_MAX = 5.0;

// ---------------------------------------------------------------- group layout

namespace at {  // byte offsets of a group
// A 16-bit field takes its offset and the next one, high byte first. Exposure is split: bits 0 to
// 15 at 2 and 3, bits 16 to 23 alone at 62. These offsets are the stored format, so moving one
// makes groups already in a camera decode wrongly.
constexpr int gain = 0, exposure_low = 2, gamma = 4, contrast = 6, flags = 8, wb_red = 10,
              wb_green = 12, wb_blue = 14, black_level = 16, ae_target = 18, saturation = 20,
              interpolation = 22, readout_mode = 23, delay = 24, advanced_gain = 26,
              image_format = 27, resolution_index = 28, roi_enabled = 29, roi_x = 30, roi_y = 32,
              roi_width = 34, roi_height = 36, timeout = 38, snap_mode = 40, line_height = 41,
              reserved = 43, line_trigger = 45, snap_count = 46, frame_rate = 48,
              trigger_polarity = 50, strobe_polarity = 51, trigger_delay = 52, strobe_delay = 54,
              strobe_duration = 56, debouncer_time = 58, spare = 60, exposure_high = 62,
              spare_last = 63;
}  // namespace at

// Bytes that carry a setting: the ones a load reads.
constexpr bool carries_setting(int offset) {
    // True for 0 to 42, 45 to 59 and 62, which is 59 of the 64 bytes. LoadParameter skips the
    // others, so a failed read of an unused byte cannot fail a load. A new field placed in a spare
    // byte must be added here, or its valid flag stays false and it is never decoded.
    return offset < at::reserved || (offset >= at::line_trigger && offset < at::spare) ||
           offset == at::exposure_high;
}

// Bits above 16 are dropped without notice; encode_group relies on this to store the low part of
// the exposure.
void put16(uint8_t* out, int offset, unsigned value) {
    out[offset] = uint8_t(value >> 8);
    out[offset + 1] = uint8_t(value);
}
unsigned get16(const uint8_t* in, int offset) {
    return unsigned(in[offset]) << 8 | in[offset + 1];
}

// v x scale truncated toward zero, low 16 bits. A product that is an integer in decimal (0.29 x
// 100) may come out of the multiplication a hair below it; the nudge keeps it from dropping
// a unit, so a stored value reads back as it was set.
uint16_t scaled16(double v, double scale) {
    const double t = v * scale;
    // An infinity or NaN is stored as 0, because fmod would turn an infinity into NaN and
    // converting NaN to an integer is undefined.
    if (!std::isfinite(t)) return 0;
    // The remainder keeps the value within -65535 ... 65535, so the conversion to int32_t is
    // defined for huge inputs too. Negative values end up in two's complement: -1.5 x 100 gives
    // -150, stored as 0xFF6A, which a reader gets back through int16_t. For 0.29 x 100 the product
    // is just below 29 and the nudge makes it 29 instead of 28.
    const double r = std::fmod(std::trunc(t + (t < 0 ? -1e-6 : 1e-6)), 65536.0);
    return uint16_t(int32_t(r));
}

}  // namespace

void initial_parameters(CameraParameter& p) {
    p = CameraParameter{};
}

void encode_group(const CameraParameter& p, uint8_t out[GROUP_SIZE]) {
    // Must come before the fields are stored: bytes that no line below assigns keep 0xFF from
    // here.
    std::memset(out, 0xFF, GROUP_SIZE);
    put16(out, at::gain, unsigned(p.gain));
    // Only the low 16 bits land here, the rest goes to offset 62 at the end. An exposure of 70000
    // (0x11170) is stored as 0x11, 0x70 here and 0x01 there.
    put16(out, at::exposure_low, unsigned(p.exposure));
    put16(out, at::gamma, scaled16(p.gamma, 100));
    put16(out, at::contrast, scaled16(p.contrast, 100));
    put16(out, at::flags, p.flags);
    put16(out, at::wb_red, scaled16(p.wb_gain[CH_RED], 100));
    put16(out, at::wb_green, scaled16(p.wb_gain[CH_GREEN], 100));
    put16(out, at::wb_blue, scaled16(p.wb_gain[CH_BLUE], 100));
    put16(out, at::black_level, unsigned(p.black_level));
    put16(out, at::ae_target, unsigned(p.ae_target));
    put16(out, at::saturation, scaled16(p.saturation, 100));
    out[at::interpolation] = p.interpolation;
    out[at::readout_mode] = p.readout_mode;
    put16(out, at::delay, unsigned(p.frame_delay));
    out[at::advanced_gain] = p.advanced_gain;
    out[at::image_format] = p.image_format;
    out[at::resolution_index] = p.resolution_index;
    out[at::roi_enabled] = p.roi_enabled;
    put16(out, at::roi_x, p.roi_x);
    put16(out, at::roi_y, p.roi_y);
    put16(out, at::roi_width, p.roi_width);
    put16(out, at::roi_height, p.roi_height);
    put16(out, at::timeout, unsigned(p.timeout_ms));
    out[at::snap_mode] = p.snap_mode;
    put16(out, at::line_height, p.line_height);
    put16(out, at::reserved, 0);
    out[at::line_trigger] = p.line_trigger;
    put16(out, at::snap_count, p.snap_count);
    // One decimal survives: 29.97 is stored as 299 and read back as 29.9.
    put16(out, at::frame_rate, scaled16(p.frame_rate, 10));
    out[at::trigger_polarity] = p.trigger_polarity;
    out[at::strobe_polarity] = p.strobe_polarity;
    // The three times are kept in steps of 10 so that larger values fit 16 bits; the last digit is
    // lost, so 1234 is stored as 123 and read back as 1230.
    put16(out, at::trigger_delay, unsigned(p.trigger_delay / 10));
    put16(out, at::strobe_delay, unsigned(p.strobe_delay / 10));
    put16(out, at::strobe_duration, unsigned(p.strobe_duration / 10));
    put16(out, at::debouncer_time, unsigned(p.debouncer_time));
    out[at::exposure_high] = uint8_t(p.exposure >> 16);
}

void decode_group(const uint8_t in[GROUP_SIZE], CameraParameter& p) {
    // With all bytes marked valid the other overload writes each field, so nothing of the previous
    // content of `p` is left.
    bool all[GROUP_SIZE];
    std::fill(all, all + GROUP_SIZE, true);
    decode_group(in, all, p);
}

// The two lambdas below carry most fields: they test the valid flags, then convert. Fields that
// need more than one plain or converted value, such as the exposure, are handled by hand. The
// order matters in one place, where the target uses the black level decoded before it.
void decode_group(const uint8_t in[GROUP_SIZE], const bool valid[GROUP_SIZE], CameraParameter& p) {
    auto u8 = [&](int offset, auto& field) {
        if (valid[offset]) field = in[offset];
    };
    // `decode` turns the big-endian value at `offset` into the field's value.
    auto u16 = [&](int offset, auto& field, auto decode) {
        // Both bytes must have been read; with one missing, the field would combine a real byte
        // with a placeholder.
        if (valid[offset] && valid[offset + 1]) field = decode(get16(in, offset));
    };
    auto plain = [](unsigned v) { return v; };
    auto hundredths = [](unsigned v) { return v * 0.01; };
    // Undoes the division by 10 of encode_group, and takes an erased value as no delay rather than
    // as 655350.
    auto tenfold_or_zero = [](unsigned v) { return v == ERASED ? 0 : int32_t(v) * 10; };

    u16(at::gain, p.gain, plain);
    // All three bytes are needed, otherwise the exposure stays as it was; mixing a new low part
    // with an unread high part would give a value nobody set.
    if (valid[at::exposure_low] && valid[at::exposure_low + 1] && valid[at::exposure_high]) {
        const unsigned high = in[at::exposure_high];
        // A high byte of 0xFF counts as erased and adds nothing. Low 0x1170 with high 0x01 gives
        // 70000, with high 0xFF it gives 4464.
        p.exposure = int32_t(get16(in, at::exposure_low) | (high == 0xFF ? 0 : high << 16));
    }
    u16(at::gamma, p.gamma, hundredths);
    u16(at::contrast, p.contrast, hundredths);
    u16(at::flags, p.flags, plain);
    u16(at::wb_red, p.wb_gain[CH_RED], hundredths);
    u16(at::wb_green, p.wb_gain[CH_GREEN], hundredths);
    u16(at::wb_blue, p.wb_gain[CH_BLUE], hundredths);
    // Has to be decoded before the target, whose lambda reads p.black_level. With a black level of
    // 20, a stored target of 15 becomes 20, and apply then hands over a relative target of 0. If
    // the black level could not be read, the comparison uses the one `p` already holds.
    u16(at::black_level, p.black_level, plain);
    // Stored absolute; a target at or below the black level means a relative target of 0.
    u16(at::ae_target, p.ae_target,
        [&](unsigned v) { return std::max<int32_t>(v, p.black_level); });
    u16(at::saturation, p.saturation, hundredths);
    u8(at::interpolation, p.interpolation);
    u8(at::readout_mode, p.readout_mode);
    u16(at::delay, p.frame_delay, plain);
    u8(at::advanced_gain, p.advanced_gain);
    u8(at::image_format, p.image_format);
    u8(at::resolution_index, p.resolution_index);
    // Anything but 0 or 1, an erased 0xFF included, turns the region off.
    if (valid[at::roi_enabled]) p.roi_enabled = in[at::roi_enabled] > 1 ? 0 : in[at::roi_enabled];
    u16(at::roi_x, p.roi_x, plain);
    u16(at::roi_y, p.roi_y, plain);
    u16(at::roi_width, p.roi_width, plain);
    u16(at::roi_height, p.roi_height, plain);
    u16(at::timeout, p.timeout_ms, [](unsigned v) {
        // The erased case is tested first because clamping alone would turn 65535 into the longest
        // time-out instead of the shortest.
        return v == ERASED ? TIMEOUT_MIN_MS : std::clamp<int>(v, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    });
    // Any value other than the triggered mode, such as an erased byte, falls back to mode 1.
    if (valid[at::snap_mode])
        p.snap_mode = in[at::snap_mode] == SNAP_MODE_TRIGGERED ? SNAP_MODE_TRIGGERED : 1;
    // A height of 0 is raised to 1; other values go through unchanged and are left to the bounds
    // of set_line_height.
    u16(at::line_height, p.line_height, [](unsigned v) { return v == 0 ? 1u : v; });
    u8(at::line_trigger, p.line_trigger);
    u16(at::snap_count, p.snap_count, [](unsigned v) { return v == ERASED ? 1u : v; });
    u16(at::frame_rate, p.frame_rate, [](unsigned v) { return v == ERASED ? 10.0 : v * 0.1; });
    u8(at::trigger_polarity, p.trigger_polarity);
    u8(at::strobe_polarity, p.strobe_polarity);
    u16(at::trigger_delay, p.trigger_delay, tenfold_or_zero);
    u16(at::strobe_delay, p.strobe_delay, tenfold_or_zero);
    u16(at::strobe_duration, p.strobe_duration, tenfold_or_zero);
    u16(at::debouncer_time, p.debouncer_time, [](unsigned v) { return v == ERASED ? 0u : v; });
}

// ---------------------------------------------------------------- EEPROM and flash items

namespace {

unsigned group_address(int group) {
    // Numbers outside 1 to 3 fall back to group 0, so the address stays inside the four groups:
    // group 3 starts at 0x1F00 + 192 = 0x1FC0.
    if (group < 1 || group >= GROUP_COUNT) group = 0;
    return EEPROM_GROUPS + unsigned(GROUP_SIZE * group);
}

// The condition under which the camera keeps fixed-pattern tables in its flash.
bool has_stored_fpn(const CameraContext& ctx) {
    // Either condition is enough: a listed product id, whatever its firmware, or a firmware above
    // 0x830F on any product. 0x830F itself does not qualify.
    const int pid = PID[ctx.model_index];
    return std::find(std::begin(FPN_PRODUCT_IDS), std::end(FPN_PRODUCT_IDS), pid) !=
               std::end(FPN_PRODUCT_IDS) ||
           ctx.firmware_version > FPN_FIRMWARE;
}

bool has_table_12(const CameraContext& ctx) {
    return COLOR_MODE[ctx.model_index] == TABLE_12_COLOUR_MODE;
}

// Flash transfers hold the register lock like every other control transfer. A failure stores
// code 11 (prepare, write) or 10 (read).
bool prepare_flash_area(CameraContext& ctx, int area) {
    // The lock covers this one request and is released on return, so other control transfers can
    // run between the prepare and the writes that follow it.
    MyLockHolder hold(ctx.register_lock);
    long length = 0;
    return EP0Write(ctx.handle, request::flash_prepare, uint16_t(area), 1, nullptr, length) ||
           fail(VEXACAP_ERROR_WRITE);
}
// The area holding `page` must have been prepared beforehand; the callers do that and give up when
// it fails.
bool write_flash(CameraContext& ctx, int page, std::vector<uint8_t>& bytes) {
    MyLockHolder hold(ctx.register_lock);
    return WirteSPI(ctx.handle, page, bytes.data(), long(bytes.size()));
}
// Reads over the present content of `bytes`, whose size sets the length. Callers fill it with the
// current table first, so that bytes not delivered still decode to something meaningful.
bool read_flash(CameraContext& ctx, int page, std::vector<uint8_t>& bytes) {
    MyLockHolder hold(ctx.register_lock);
    return ReadSPI(ctx.handle, page, bytes.data(), long(bytes.size()));
}

// The sizes of the three fixed-pattern tables as stored: the sensor's, within the flash room.
int fpn_columns(const CameraContext& ctx) {
    // On a sensor wider than the flash room, the columns past the limit are neither saved nor
    // loaded. Save and load both take their sizes from here and from fpn_rows, which keeps the two
    // in step.
    return std::min(SENSOR_ARRAY[ctx.model_index][0], FPN_COLUMN_MAX);
}
int fpn_rows(const CameraContext& ctx) {
    return std::min(SENSOR_ARRAY[ctx.model_index][1], FPN_ROW_MAX);
}

// Signed 16-bit little-endian values x 10000.
void encode_fpn(const double* table, int n, std::vector<uint8_t>& bytes) {
    // The low byte comes first here, unlike in the EEPROM groups and the matrix. A value of
    // -0.0123 becomes -123, or 0xFF85, stored as 0x85, 0xFF. Only -3.2768 to 3.2767 comes back
    // unchanged, since the reader takes the 16 bits as signed.
    bytes.resize(size_t(2 * n));
    for (int i = 0; i < n; ++i) {
        const uint16_t v = scaled16(table[i], 10000);
        bytes[size_t(2 * i)] = uint8_t(v);
        bytes[size_t(2 * i + 1)] = uint8_t(v >> 8);
    }
}
void decode_fpn(const std::vector<uint8_t>& bytes, double* table, int n) {
    // `bytes` must hold at least 2 * n bytes. The cast to int16_t brings the sign back: 0x85, 0xFF
    // gives -123 and so -0.0123.
    for (int i = 0; i < n; ++i)
        table[i] = int16_t(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8) * 0.0001;
}

// An area that was not prepared is not written: programming unerased flash would garble it. A
// table whose write failed does not keep the others from being written. True when all were.
bool save_fpn(CameraContext& ctx) {
    if (!has_pipeline_buffers(ctx)) return true;  // opened for I/O only: no tables
    const int columns = fpn_columns(ctx), rows = fpn_rows(ctx);
    std::vector<uint8_t> even, odd, row;
    {
        // The tables are encoded into local buffers under the mutex, which is released before the
        // slow flash transfers; whoever else needs isp_mutex does not wait for the camera.
        MutexLock tables(ctx.isp_mutex);
        encode_fpn(ctx.fpn_column_even.get(), columns, even);
        encode_fpn(ctx.fpn_column_odd.get(), columns, odd);
        encode_fpn(ctx.fpn_row.get(), rows, row);
    }
    // One prepare serves all three tables: area 4 begins at page 4 * 256 = 1024 and ends at 1279.
    // This is also why the three are always written together, as none could be rewritten on its
    // own without preparing the others' pages as well.
    if (!prepare_flash_area(ctx, FLASH_FPN_AREA)) return false;
    bool ok = write_flash(ctx, FLASH_FPN_EVEN_PAGE, even);
    // The write stands to the left of `&&` so that it runs even when `ok` is already false.
    ok = write_flash(ctx, FLASH_FPN_ODD_PAGE, odd) && ok;
    return write_flash(ctx, FLASH_FPN_ROW_PAGE, row) && ok;
}

// A table whose read failed keeps its values. A chunk the camera delivers short leaves the rest
// of its bytes as encoded from the current table, so those entries keep their values too.
bool load_fpn(CameraContext& ctx) {
    if (!has_pipeline_buffers(ctx)) return true;
    const int columns = fpn_columns(ctx), rows = fpn_rows(ctx);
    std::vector<uint8_t> even, odd, row;
    {
        MutexLock tables(ctx.isp_mutex);
        encode_fpn(ctx.fpn_column_even.get(), columns, even);
        encode_fpn(ctx.fpn_column_odd.get(), columns, odd);
        encode_fpn(ctx.fpn_row.get(), rows, row);
    }
    // The reads go into the local buffers without isp_mutex held; the live tables are untouched
    // until all three transfers are over.
    const bool even_read = read_flash(ctx, FLASH_FPN_EVEN_PAGE, even);
    const bool odd_read = read_flash(ctx, FLASH_FPN_ODD_PAGE, odd);
    const bool row_read = read_flash(ctx, FLASH_FPN_ROW_PAGE, row);
    // Locked again to install the tables and update fpn_zero in one step, so another holder of the
    // mutex cannot see new tables with an old flag.
    MutexLock tables(ctx.isp_mutex);
    if (even_read) decode_fpn(even, ctx.fpn_column_even.get(), columns);
    if (odd_read) decode_fpn(odd, ctx.fpn_column_odd.get(), columns);
    if (row_read) decode_fpn(row, ctx.fpn_row.get(), rows);
    auto zero = [](const double* t, int n) {
        return std::all_of(t, t + n, [](double v) { return v == 0.0; });
    };
    // Worked out from the tables as they now stand, including those that kept their values after a
    // failed read. It has to follow the decoding, or it would describe the old content.
    ctx.corrections.fpn_zero = zero(ctx.fpn_column_even.get(), columns) &&
                               zero(ctx.fpn_column_odd.get(), columns) &&
                               zero(ctx.fpn_row.get(), rows);
    return even_read && odd_read && row_read;
}

bool save_table_12(CameraContext& ctx) {
    std::vector<uint8_t> table(TABLE_12_SIZE);
    {
        // Same pattern as save_fpn: copy under the mutex, transfer without it.
        MutexLock tables(ctx.isp_mutex);
        std::copy_n(ctx.isp.sample_table_12, TABLE_12_SIZE, table.begin());
    }
    // Without a successful prepare nothing is written. The table fills 16 pages from 1536, the
    // first page of area 6 (6 * 256).
    return prepare_flash_area(ctx, FLASH_TABLE_12_AREA) &&
           write_flash(ctx, FLASH_TABLE_12_PAGE, table);
}

// A failed read keeps the current table.
bool load_table_12(CameraContext& ctx) {
    std::vector<uint8_t> table(TABLE_12_SIZE);
    {
        // The buffer starts as a copy of the current table, so bytes a short transfer does not
        // deliver keep their present values when the whole table is installed.
        MutexLock tables(ctx.isp_mutex);
        std::copy_n(ctx.isp.sample_table_12, TABLE_12_SIZE, table.begin());
    }
    if (!read_flash(ctx, FLASH_TABLE_12_PAGE, table)) return false;
    MutexLock tables(ctx.isp_mutex);
    set_lut(ctx.isp, table.data(), TABLE_12_SIZE);
    return true;
}

// ---------------------------------------------------------------- gathering and applying

// The group record from the camera's live settings.
CameraParameter gather(CameraContext& ctx) {
    CameraParameter p;
    {
        // The image settings are plain values guarded by isp_mutex and are copied together. The
        // remaining settings are loaded one at a time, so a setter running meanwhile can show up
        // in some fields and not in others.
        MutexLock tables(ctx.isp_mutex);
        p.gamma = ctx.isp.gamma;
        p.contrast = ctx.isp.contrast;
        p.saturation = ctx.isp.saturation;
        p.black_level = ctx.isp.black_level;
        std::copy_n(ctx.isp.wb_gain, 3, p.wb_gain);
        p.interpolation = ctx.isp.interpolation;
    }
    p.gain = ctx.gain.gain.load();
    p.advanced_gain = ctx.gain.advanced_gain.load();
    p.exposure = ctx.exposure.exposure.load();
    // Taken over as the absolute target the record stores; apply subtracts the black level again.
    p.ae_target = ctx.ae.ae_target.load();
    p.frame_delay = ctx.exposure.frame_delay.load();
    p.timeout_ms = ctx.ring.timeout_ms.load();
    const ReadoutSettings& r = ctx.readout;
    p.readout_mode = r.readout_mode.load();
    p.line_height = r.line_height.load();
    p.line_trigger = r.line_trigger.load();
    p.image_format = ctx.image_format.load();
    p.resolution_index = r.resolution_index.load();
    p.roi_enabled = r.roi_enabled.load();
    p.roi_x = r.roi_x.load();
    p.roi_y = r.roi_y.load();
    p.roi_width = r.roi_width.load();
    p.roi_height = r.roi_height.load();
    p.flags = load_flags(ctx);
    p.frame_rate = ctx.exposure.frame_rate.load();
    const TriggerSettings& t = ctx.trigger;
    p.snap_mode = t.snap_mode.load();
    p.snap_count = t.snap_count.load();
    p.trigger_polarity = t.trigger_polarity.load();
    p.strobe_polarity = t.strobe_polarity.load();
    p.trigger_delay = t.trigger_delay.load();
    p.strobe_delay = t.strobe_delay.load();
    p.strobe_duration = t.strobe_duration.load();
    p.debouncer_time = t.debouncer_time.load();
    return p;
}

// The loaded record through the setters, in the camera's order: each setter programs the camera
// and keeps its own bounds. True when every setter but the debouncer's succeeded.
bool apply(int index, const CameraParameter& p) {
    // The flags come from the record and not from the context, so a setter that changes ctx.flags
    // on the way cannot alter what later setters receive.
    const uint16_t f = p.flags;
    // set_ae_target wants the target relative to the black level: an absolute 70 with a black
    // level of 10 is passed as 60. The result never goes below 0.
    const int relative_target = std::max(0, p.ae_target - p.black_level);
    // Each setter stands before `&& ok`, so a refused value does not stop the ones after it; the
    // result only tells that something was refused, not what.
    bool ok = set_contrast(index, p.contrast);
    ok = set_gamma(index, p.gamma) && ok;
    ok = set_delay(index, p.frame_delay) && ok;
    ok = set_exposure(index, p.exposure) && ok;
    ok = set_gain(index, p.gain) && ok;
    ok = set_time_out(index, p.timeout_ms) && ok;
    ok = set_aec(index, f & FLAG_AEC) && ok;
    ok = set_agc(index, f & FLAG_AGC) && ok;
    ok = set_mirror_x(index, f & FLAG_MIRROR_X) && ok;
    ok = set_mirror_y(index, f & FLAG_MIRROR_Y) && ok;
    ok = set_highspeed(index, f & FLAG_HIGHSPEED) && ok;
    ok = set_wb_gain(index, p.wb_gain[CH_RED], p.wb_gain[CH_GREEN], p.wb_gain[CH_BLUE]) && ok;
    ok = set_black_level(index, p.black_level) && ok;
    ok = set_ae_target(index, relative_target) && ok;
    ok = set_saturation(index, p.saturation) && ok;
    ok = set_enhancement(index, f & FLAG_ENHANCEMENT) && ok;
    // Flags named _OFF are inverted on the way to their setter. A flag word of 0, as in the
    // initial record, therefore switches global reset, the fixed-pattern correction, denoising,
    // the frame rate limit and the strobe on.
    ok = set_global_reset(index, !(f & FLAG_GLOBAL_RESET_OFF)) && ok;
    ok = set_interpolation(index, p.interpolation) && ok;
    ok = set_resolution_mode(index, p.readout_mode) && ok;
    ok = set_line_height(index, p.line_height) && ok;
    ok = set_line_trigger(index, p.line_trigger) && ok;
    ok = set_snap_num(index, p.snap_count) && ok;
    ok = set_fpn(index, !(f & FLAG_FPN_OFF)) && ok;
    ok = set_denoise(index, !(f & FLAG_DENOISE_OFF)) && ok;
    ok = set_frame_rate(index, !(f & FLAG_FRAME_RATE_LIMIT_OFF), p.frame_rate) && ok;
    ok = set_advanced_gain(index, p.advanced_gain) && ok;
    ok = set_snap_mode(index, p.snap_mode) && ok;
    ok = set_trigger_polarity(index, p.trigger_polarity) && ok;
    ok = enable_strobe(index, !(f & FLAG_STROBE_OFF)) && ok;
    ok = set_strobe_polarity(index, p.strobe_polarity) && ok;
    ok = set_trigger_delay(index, p.trigger_delay) && ok;
    ok = set_strobe_delay(index, p.strobe_delay) && ok;
    ok = set_strobe_duration(index, p.strobe_duration) && ok;
    (void)set_debouncer_time(index, p.debouncer_time);  // not every camera has one; not counted
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- groups and matrix

bool SaveParameter(int index, CameraParameter* block, int group) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!block) return fail(VEXACAP_ERROR_ARGUMENT);
    uint8_t bytes[GROUP_SIZE];
    encode_group(*block, bytes);
    const unsigned base = group_address(group);
    // Stops before offset 63, which carries nothing. The unused bytes below it are written too, as
    // 0 or 0xFF.
    for (int i = 0; i < at::spare_last; ++i)
        if (!eeprom_write(index, 0, base + unsigned(i), bytes[i], 0)) return false;
    return true;
}

bool LoadParameter(int index, CameraParameter* block, int group) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!block) return fail(VEXACAP_ERROR_ARGUMENT);
    // Both arrays start as zero. Skipped bytes keep a false flag, which does no harm because
    // decode_group never asks for them.
    uint8_t bytes[GROUP_SIZE] = {};
    bool valid[GROUP_SIZE] = {};
    const unsigned base = group_address(group);
    bool ok = true;
    for (int i = 0; i < GROUP_SIZE; ++i) {
        if (!carries_setting(i)) continue;
        valid[i] = eeprom_read(index, 0, base + unsigned(i), &bytes[i], 0);
        ok = valid[i] && ok;
    }
    // Decodes even after a failed read, so the fields that did arrive reach the caller although
    // the result is false.
    decode_group(bytes, valid, *block);
    return ok || fail(VEXACAP_ERROR_READ);
}

bool WriteCcm(int index, double* matrix) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!matrix) return fail(VEXACAP_ERROR_ARGUMENT);
    // High byte first, two writes a coefficient: -0.25 becomes -25, or 0xFFE7, written as 0xFF
    // then 0xE7. A failure leaves the earlier coefficients new and the later ones old.
    for (int i = 0; i < MATRIX_SIZE; ++i) {
        const uint16_t v = scaled16(matrix[i], 100);
        const unsigned address = EEPROM_MATRIX + unsigned(2 * i);
        if (!eeprom_write(index, 0, address, uint8_t(v >> 8), 0) ||
            !eeprom_write(index, 0, address + 1, uint8_t(v), 0))
            return false;
    }
    return true;
}

bool ReadCcm(int index, double* matrix) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!matrix) return fail(VEXACAP_ERROR_ARGUMENT);
    bool ok = true;
    // The loop ends at the first failed byte, and a coefficient is assigned only when both of its
    // bytes were read.
    for (int i = 0; i < MATRIX_SIZE && ok; ++i) {
        uint8_t high = 0, low = 0;
        const unsigned address = EEPROM_MATRIX + unsigned(2 * i);
        ok =
            eeprom_read(index, 0, address, &high, 0) && eeprom_read(index, 0, address + 1, &low, 0);
        if (ok) matrix[i] = int16_t(high << 8 | low) * 0.01;
    }
    // Catches a matrix that was never written: erased bytes decode to -0.01, below the minimum.
    // NaN fails both comparisons and is rejected as well.
    auto plausible = [](double d) { return d >= DIAGONAL_MIN && d <= DIAGONAL_MAX; };
    // Only the diagonal is tested, but the whole matrix is replaced. The test also runs after a
    // failed read, where it sees whatever the caller had in the unread entries, so `matrix` must
    // be initialised before the call.
    if (!plausible(matrix[0]) || !plausible(matrix[4]) || !plausible(matrix[8])) {
        static const double IDENTITY[MATRIX_SIZE] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy_n(IDENTITY, MATRIX_SIZE, matrix);
    }
    return ok;
}

// ---------------------------------------------------------------- whole save and load

bool save_parameter(int index, int group) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    // Narrower than SaveParameter, which also takes groups 2 and 3: here those numbers select
    // group 0.
    if (group != 1) group = 0;
    CameraContext& ctx = g.ctx();
    CameraParameter record = gather(ctx);
    double matrix[MATRIX_SIZE];
    {
        MutexLock tables(ctx.isp_mutex);
        std::copy_n(ctx.isp.enhanced_matrix, MATRIX_SIZE, matrix);
    }
    // Each item is written even when an earlier one failed; any failure fails the save.
    const bool group_written = SaveParameter(index, &record, group);
    bool ok = WriteCcm(index, matrix) && group_written;
    // The tables are saved only while the correction is on. On a camera that keeps none, the live
    // flag is switched off instead; the group has already been written by then with the flag as it
    // was, and load_parameter forces it off again.
    if (!(load_flags(ctx) & FLAG_FPN_OFF)) {
        if (has_stored_fpn(ctx))
            ok = save_fpn(ctx) && ok;
        else
            set_flag(ctx, FLAG_FPN_OFF, true);
    }
    if (has_table_12(ctx)) ok = save_table_12(ctx) && ok;
    return ok;
}

bool load_parameter(int index, int group) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (group != 1) group = 0;
    CameraContext& ctx = g.ctx();
    CameraParameter record;
    // Fields that cannot be read therefore end up at their initial values, not at the live
    // settings. A failed read does not stop the load; it only makes the result false.
    initial_parameters(record);
    bool ok = LoadParameter(index, &record, group);

    // The matrix in use stays where a coefficient cannot be read.
    double matrix[MATRIX_SIZE] = {};
    // Fills the matrix with the current coefficients before ReadCcm runs, which leaves unread
    // entries alone and checks the diagonal in any case.
    ok = get_ccm(index, matrix) && ok;
    ok = ReadCcm(index, matrix) && ok;
    ok = set_ccm(index, matrix) && ok;

    // Without stored tables the correction stays off, whatever the group says.
    if (!has_stored_fpn(ctx)) record.flags |= FLAG_FPN_OFF;
    // The complete word is stored before the tables are loaded and before apply passes single
    // flags to their setters.
    ctx.flags.store(record.flags);
    if (has_stored_fpn(ctx)) ok = load_fpn(ctx) && ok;
    if (has_table_12(ctx)) ok = load_table_12(ctx) && ok;

    // These seven values have no setter in apply. They are only stored in the context;
    // set_parameter is what sends the region or the resolution from them.
    ctx.image_format.store(record.image_format);
    ReadoutSettings& r = ctx.readout;
    r.resolution_index.store(record.resolution_index);
    r.roi_enabled.store(record.roi_enabled);
    r.roi_x.store(record.roi_x);
    r.roi_y.store(record.roi_y);
    r.roi_width.store(record.roi_width);
    r.roi_height.store(record.roi_height);

    return apply(index, record) && ok;
}

// ---------------------------------------------------------------- properties

namespace {

// The field a property key names: one of the two pointers is set.
struct PropertyField {
    // The width of the field decides which pointer is used. Both null means the key is unknown,
    // which set_property and get_property test for.
    Shared<uint8_t>* byte = nullptr;
    Shared<uint16_t>* word = nullptr;
};

PropertyField property_field(CameraContext& ctx, const char* key) {
    ReadoutSettings& r = ctx.readout;
    // Built on each call because it holds addresses inside this camera's context; the pointers
    // returned must not be kept after the caller's guard is gone.
    const struct {
        const char* key;
        PropertyField field;
    } table[] = {
        {"image_format", {&ctx.image_format, nullptr}},
        {"resolution_index", {&r.resolution_index, nullptr}},
        {"enable_roi", {&r.roi_enabled, nullptr}},
        {"roi_offset_x", {nullptr, &r.roi_x}},
        {"roi_offset_y", {nullptr, &r.roi_y}},
        {"roi_width", {nullptr, &r.roi_width}},
        {"roi_height", {nullptr, &r.roi_height}},
    };
    for (const auto& row : table)
        if (key && std::strcmp(key, row.key) == 0) return row.field;
    return {};
}

}  // namespace

bool set_property(int index, const char* key, int value) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    const PropertyField f = property_field(g.ctx(), key);
    // The cast keeps the low bits only: 300 becomes 44 in a byte field, and -1 becomes 255 or
    // 65535. The value is just stored, nothing is sent to the camera, so an open context is all
    // that is required.
    if (f.byte) f.byte->store(uint8_t(value));
    if (f.word) f.word->store(uint16_t(value));
    return f.byte || f.word;
}

bool get_property(int index, const char* key, int* value) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    const PropertyField f = property_field(g.ctx(), key);
    // On any failure `*value` is left as it was.
    if (!value || !(f.byte || f.word)) return false;
    *value = f.byte ? f.byte->load() : f.word->load();
    return true;
}

// ---------------------------------------------------------------- serial number, user data

bool get_serialnumber(int index, char* buffer, int size) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (!buffer || size < SERIAL_LENGTH) return fail(VEXACAP_ERROR_ARGUMENT);
    // With a size of exactly 12 the result has no terminator, so such a caller must not treat it
    // as a C string.
    std::memcpy(buffer, g->serial, SERIAL_LENGTH);
    if (size > SERIAL_LENGTH) buffer[SERIAL_LENGTH] = '\0';
    return true;
}

bool read_serialnumber(int index, char* buffer, int size) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!buffer || size < SERIAL_LENGTH) return fail(VEXACAP_ERROR_ARGUMENT);
    for (int i = 0; i < SERIAL_LENGTH; ++i) {
        unsigned char c = 0;
        if (!eeprom_read(index, 0, EEPROM_SERIAL + unsigned(i), &c, 0)) {
            // The terminator takes the place of the character that failed, so the caller is left
            // with a proper string of those read before it.
            buffer[i] = '\0';
            return false;  // code 10 stored
        }
        buffer[i] = char(c);
    }
    if (size > SERIAL_LENGTH) buffer[SERIAL_LENGTH] = '\0';
    return true;
}

bool writer_serialnumber(int index, char* data, int size) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    // The length must match exactly; a shorter text has to be padded by the caller. The copy in
    // the context is not updated here, so get_serialnumber goes on returning the earlier one.
    if (!data || size != SERIAL_LENGTH) return fail(VEXACAP_ERROR_ARGUMENT);
    for (int i = 0; i < SERIAL_LENGTH; ++i)
        if (!eeprom_write(index, 0, EEPROM_SERIAL + unsigned(i), uint8_t(data[i]), 0)) return false;
    return true;
}

namespace {
bool user_data_count_accepted(const char* buffer, int count) {
    // A null buffer passes only with a count of 0; the loops then do not run and the call succeeds
    // without a transfer.
    return count >= 0 && count <= USER_DATA_MAX && (buffer || count == 0);
}
}  // namespace

bool read_user_data(int index, char* buffer, int count) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!user_data_count_accepted(buffer, count)) return fail(VEXACAP_ERROR_ARGUMENT);
    // After a failure the characters already read stay in the buffer, with no sign of how many
    // there are.
    for (int i = 0; i < count; ++i) {
        unsigned char c = 0;
        if (!eeprom_read(index, 0, EEPROM_USER_DATA + unsigned(i), &c, 0)) return false;
        buffer[i] = char(c);
    }
    return true;
}

bool write_user_data(int index, char* data, int count) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    if (!user_data_count_accepted(data, count)) return fail(VEXACAP_ERROR_ARGUMENT);
    for (int i = 0; i < count; ++i)
        if (!eeprom_write(index, 0, EEPROM_USER_DATA + unsigned(i), uint8_t(data[i]), 0))
            return false;
    return true;
}

bool set_parameter(int index) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    if (!ctx->handle) return fail(VEXACAP_ERROR_NO_DEVICE);
    // Taken once at the start, so the four flag-driven setters below work from the same word even
    // if one of them changes the live flags.
    const uint16_t flags = ctx->flags.load();
    bool ok = set_highspeed(index, flags & FLAG_HIGHSPEED);
    ok = set_global_reset(index, !(flags & FLAG_GLOBAL_RESET_OFF)) && ok;
    // Reads the value held and sets it again, which makes the setter program the camera without
    // changing the setting.
    ok = set_delay(index, get_delay(index)) && ok;
    ok = set_exposure(index, get_exposure(index)) && ok;
    ok = set_gain(index, get_gain(index)) && ok;
    ok = set_exposure(index, get_exposure(index)) && ok;
    ok = set_aec(index, flags & FLAG_AEC) && ok;
    ok = set_agc(index, flags & FLAG_AGC) && ok;
    const ReadoutSettings& r = ctx->readout;
    ok = set_resolution_mode(index, r.readout_mode.load()) && ok;
    ok = set_line_height(index, r.line_height.load()) && ok;
    ok = set_line_trigger(index, r.line_trigger.load()) && ok;
    ok = set_snap_num(index, ctx->trigger.snap_count.load()) && ok;
    ok = set_advanced_gain(index, get_advanced_gain(index)) && ok;
    // Not counted in the result: the mode and the size (each setter stores its own code).
    (void)set_snap_mode(index, ctx->trigger.snap_mode.load());
    // Either the region or a listed resolution is sent, not both; the region wins when it is
    // enabled.
    if (r.roi_enabled.load()) {
        (void)set_ROI(index, r.roi_x.load(), r.roi_y.load(), r.roi_width.load(),
                      r.roi_height.load());
    } else {
        // An erased group byte decodes to 255 unchanged, as decode_group does not filter this
        // field. It is replaced by 0 in the context too, so later readers see the index actually
        // used.
        if (r.resolution_index.load() == 255) ctx->readout.resolution_index.store(0);
        (void)set_resolution(index, r.resolution_index.load());
    }
    return ok;
}
