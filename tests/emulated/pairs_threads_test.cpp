// Every exported setter/getter pair of one emulated camera (the table is generated from the public
// headers) called from two threads at once, then against a thread that streams queries, then
// against CameraFree and CameraInit of the same slot. Run under TSan as well. A getter must read
// the value the camera started with or one a setter wrote, never a mixture; every call returns
// 0 or 1, and a failure says why.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "VexaCap.h"
#include "emulated.h"
#include "pairs_table.h"
#include "streaming.h"

namespace {

using PairsThreads = Streaming;

// A camera with the trigger/strobe block and the global-reset shutter, so that every pair works.
constexpr const char* CAMERA = "VXG3-160C";
constexpr int ROUNDS = 40;

// The two settings each pair's setter alternates between, as its inputs after the index; the
// getter reads them back as its outputs in the same order. The second of each is one that lets
// the camera stream freely (continuous capture, no line trigger...). A pair of the generated
// table without a row here fails the test: a new pair needs its values.
struct Writes {
    std::vector<double> first, second;
};
const std::map<std::string, Writes> WRITES = {
    {"Timeout", {{600}, {900}}},
    {"Exposure", {{10}, {20}}},
    {"Delay", {{3}, {0}}},
    {"Highspeed", {{1}, {0}}},
    {"FrameRate", {{1, 15.0}, {1, 30.0}}},
    {"AEC", {{1}, {0}}},
    {"AGC", {{1}, {0}}},
    {"AETarget", {{90}, {70}}},
    {"AntiFlicker", {{1}, {2}}},
    {"Gain", {{20}, {16}}},
    {"AdvancedGain", {{1}, {0}}},
    {"ResolutionMode", {{0}, {1}}},
    {"LineHeight", {{4}, {2}}},
    {"LineTrigger", {{1}, {0}}},
    {"TriggerPolarity", {{0}, {1}}},
    {"StrobePolarity", {{0}, {1}}},
    {"TriggerDelay", {{10}, {0}}},
    {"StrobeDelay", {{10}, {0}}},
    {"StrobeDuration", {{10}, {0}}},
    {"DebouncerTime", {{5}, {0}}},
    {"SnapMode", {{2}, {1}}},
    {"SnapNum", {{2}, {1}}},
    {"GlobalReset", {{0}, {1}}},
    {"MirrorX", {{1}, {0}}},
    {"MirrorY", {{1}, {0}}},
    {"Interpolation", {{1}, {0}}},
    {"WBGain", {{1.5, 1.0, 0.5}, {1.0, 1.0, 1.0}}},
    {"AWB", {{1}, {0}}},
    {"Gamma", {{0.5}, {1.0}}},
    {"Contrast", {{1.5}, {1.0}}},
    {"Saturation", {{1.5}, {1.0}}},
    {"BlackLevel", {{10}, {0}}},
    {"LUT", {{7, PairIo::TABLE}, {200, PairIo::TABLE}}},
    {"Enhancement", {{1}, {0}}},
    {"Denoise", {{0}, {1}}},
    {"FPN", {{0}, {1}}},
    {"PipelineThreads", {{3}, {1}}},
};

// What one getter call saw: its status and the outputs of a success; the code read after a
// failure only for the messages (a getter that fails without a reason, such as CameraGetAntiFlicker
// while anti-flicker is off, leaves the last code of any thread).
struct Reading {
    int status = -1;
    int code = 0;
    std::vector<double> values;
    bool operator<(const Reading& o) const {
        return std::tie(status, values) < std::tie(o.status, o.values);
    }
    bool operator==(const Reading& o) const { return status == o.status && values == o.values; }
};

std::string text(const Reading& r) {
    std::string s = "status " + std::to_string(r.status);
    if (r.status != 0) return s + " code " + std::to_string(r.code);
    for (double v : r.values) s += " " + std::to_string(v);
    return s;
}
void PrintTo(const Reading& r, std::ostream* out) {
    *out << text(r);
}

Reading read(const SettingPair& p) {
    PairIo io(0);
    Reading r;
    r.status = p.get(io);
    if (r.status == 0)
        r.values = io.observe();
    else
        r.code = error_code();
    return r;
}

Reading written(const std::vector<double>& values) {
    return Reading{0, 0, values};
}

int write(const SettingPair& p, const std::vector<double>& values) {
    PairIo io(0, values);
    return p.set(io);
}

const Writes* writes_of(const SettingPair& p) {
    const auto row = WRITES.find(p.name);
    if (row != WRITES.end()) return &row->second;
    ADD_FAILURE() << "pair " << p.name << " has no row in WRITES";
    return nullptr;
}

}  // namespace

TEST(PairsTable, EveryPairHasItsWritesAndEveryRowAPair) {
    std::set<std::string> generated;
    for (const SettingPair& p : PAIRS) {
        generated.insert(p.name);
        writes_of(p);
    }
    for (const auto& row : WRITES) EXPECT_TRUE(generated.count(row.first)) << row.first;
}

// Setter in one thread, getter in the other, pair by pair: every reading is the value the pair
// had before or one of the two written; the last reading is the last value written.
TEST_F(PairsThreads, GettersReadTheStartOrAWrittenValue) {
    plug_camera(CAMERA);
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    for (const SettingPair& p : PAIRS) {
        SCOPED_TRACE(p.name);
        const Writes* w = writes_of(p);
        if (!w) continue;
        const std::set<Reading> allowed = {read(p), written(w->first), written(w->second)};
        std::atomic<bool> setting{true};
        std::vector<int> set_statuses;
        std::thread setter([&] {
            for (int k = 0; k < ROUNDS; ++k)
                set_statuses.push_back(write(p, k % 2 ? w->second : w->first));
            setting = false;
        });
        std::set<Reading> strays;
        int readings = 0;
        while (setting || readings == 0) {  // reads for as long as the setter runs
            const Reading r = read(p);
            if (!allowed.count(r)) strays.insert(r);
            ++readings;
        }
        setter.join();
        EXPECT_EQ(set_statuses, std::vector<int>(ROUNDS, 0)) << "last code " << error_code();
        for (const Reading& r : strays) ADD_FAILURE() << "read " << text(r);
        EXPECT_EQ(read(p), written(w->second));
    }
}

// Every setter and getter while another thread queries frames: the calls work, the queries end
// with a frame or a reason, and once the settings are back to streaming ones frames come again.
TEST_F(PairsThreads, SettersWorkWhileAThreadQueries) {
    plug_camera(CAMERA);
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    std::atomic<bool> querying{true};
    std::atomic<int> frames{0};
    std::set<int> query_codes;
    std::thread queries([&] {
        std::vector<uint8_t> frame;
        while (querying) {
            if (query_raw(0, frame))
                ++frames;
            else
                query_codes.insert(error_code());
        }
    });
    std::vector<std::string> failures;
    for (int round = 0; round < 2; ++round) {
        for (const SettingPair& p : PAIRS) {
            const Writes* w = writes_of(p);
            if (!w) continue;
            for (const std::vector<double>* v : {&w->first, &w->second}) {
                if (write(p, *v) != 0)
                    failures.push_back(std::string(p.name) + " set: code " +
                                       std::to_string(error_code()));
                const Reading r = read(p);
                if (!(r == written(*v))) failures.push_back(std::string(p.name) + " " + text(r));
            }
        }
    }
    // Every setting is now one that streams: a frame must come.
    const int before = frames;
    for (int wait = 0; wait < 200 && frames == before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    querying = false;
    queries.join();
    EXPECT_GT(frames, before) << "no frame once the settings were back";
    EXPECT_EQ(failures, std::vector<std::string>());
    // A query that fails says why: no frame in time (17), or a size that changed under it (2).
    for (int code : query_codes)
        EXPECT_TRUE(code == VEXACAP_ERROR_TIMEOUT || code == VEXACAP_ERROR_ARGUMENT) << code;
}

// Whether each value of `r` is the one of `start` or of a write at its position. CameraInit
// restores the stored settings once the slot is open, one setter after another, so a getter of
// several values may meet the restore half done: each value is still one somebody stored.
bool each_value_stored(const Reading& r, const Reading& start, const Writes& w) {
    for (size_t i = 0; i < r.values.size(); ++i) {
        const double v = r.values[i];
        const bool from_start =
            start.status == 0 && i < start.values.size() && start.values[i] == v;
        if (!from_start && !(i < w.first.size() && w.first[i] == v) &&
            !(i < w.second.size() && w.second[i] == v))
            return false;
    }
    return r.values.size() == w.first.size();
}

// Every setter and getter while another thread frees and reopens the camera: a call fails with
// 3 or works on the whole camera, and a getter reads values the camera started with or written.
TEST_F(PairsThreads, CallsDuringFreeAndInitWorkOrFailWithThree) {
    plug_camera(CAMERA);
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    std::map<std::string, Reading> start;  // as CameraInit leaves the camera
    for (const SettingPair& p : PAIRS) start[p.name] = read(p);

    std::atomic<bool> cycling{true};
    std::vector<int> cycle_statuses;
    std::thread cycler([&] {
        for (int k = 0; k < 6; ++k) {
            cycle_statuses.push_back(CameraFree(0));
            cycle_statuses.push_back(CameraInit(0));
        }
        cycling = false;
    });
    std::set<std::string> failures;
    int calls = 0;
    while (cycling || calls == 0) {
        for (const SettingPair& p : PAIRS) {
            const Writes* w = writes_of(p);
            if (!w) continue;
            ++calls;
            for (const std::vector<double>* v : {&w->first, &w->second}) {
                if (write(p, *v) != 0 && error_code() != VEXACAP_ERROR_NO_CAMERA)
                    failures.insert(std::string(p.name) + " set: code " +
                                    std::to_string(error_code()));
                const Reading r = read(p);
                const bool closed = r.status == 1 && r.code == VEXACAP_ERROR_NO_CAMERA;
                const bool as_started = r.status == start[p.name].status && r.status != 0;
                if (!closed && !as_started &&
                    !(r.status == 0 && each_value_stored(r, start[p.name], *w)))
                    failures.insert(std::string(p.name) + " " + text(r));
            }
        }
    }
    cycler.join();
    EXPECT_EQ(cycle_statuses, std::vector<int>(12, 0));
    EXPECT_EQ(failures, std::set<std::string>());
    // Reopened once more, the camera has its starting settings again.
    ASSERT_EQ(CameraFree(0), 0);
    ASSERT_EQ(CameraInit(0), 0);
    for (const SettingPair& p : PAIRS) EXPECT_EQ(read(p), start[p.name]) << p.name;
}
