// The result kinds of the exported functions: what each stores and returns, and that no exception
// gets out.
#include "adapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>

using namespace adapters;

namespace {

struct Inner {
    int value;
    bool throws;
    int operator()() const {
        if (throws) throw std::bad_alloc();
        return value;
    }
};

constexpr int UNTOUCHED = 12345;

}  // namespace

TEST(Adapters, ValueKinds) {
    const struct {
        Inner inner;
        int minimum;  // CameraGetAntiFlicker fails on 0 as well
        int status, out;
    } cases[] = {
        {{7, false}, 0, 0, 7},         {{0, false}, 0, 0, 0}, {{-1, false}, 0, 1, UNTOUCHED},
        {{0, false}, 1, 1, UNTOUCHED}, {{2, false}, 1, 0, 2}, {{5, true}, 0, 1, UNTOUCHED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner.value << (c.inner.throws ? " throwing" : ""));
        int out = UNTOUCHED;
        EXPECT_EQ(int_value(&out, c.inner, c.minimum), c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(int_value(nullptr, c.inner, c.minimum), c.status) << "a null output is skipped";
    }
    const struct {
        double value;
        int status;
        double out;
    } reals[] = {
        {1.5, 0, 1.5}, {0.0, 0, 0.0}, {-0.5, 1, -9.0}, {-1.0, 1, -9.0}, {std::nan(""), 1, -9.0}};
    for (const auto& r : reals) {
        double out = -9.0;
        EXPECT_EQ(real_value(&out, [&] { return r.value; }), r.status) << r.value;
        EXPECT_EQ(out, r.out) << r.value;
    }
}

TEST(Adapters, FlagKinds) {
    const struct {
        Inner inner;
        int status;
        bool or_false, or_keep;  // the output after each kind, starting from true
    } cases[] = {
        {{1, false}, 0, true, true},   {{0, false}, 0, false, false}, {{3, false}, 0, true, true},
        {{-1, false}, 1, false, true}, {{1, true}, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner.value << (c.inner.throws ? " throwing" : ""));
        bool out = true;
        EXPECT_EQ(flag_or_false(&out, c.inner), c.status);
        EXPECT_EQ(out, c.or_false);
        out = true;
        EXPECT_EQ(flag_or_keep(&out, c.inner), c.status);
        EXPECT_EQ(out, c.or_keep);
    }
}

TEST(Adapters, StatusAlwaysZeroAndPosition) {
    EXPECT_EQ(status([] { return true; }), 0);
    EXPECT_EQ(status([] { return false; }), 1);
    EXPECT_EQ(status([]() -> bool { throw std::runtime_error("inner"); }), 1);
    EXPECT_EQ(always_zero([] { throw std::bad_alloc(); }), 0);
    EXPECT_EQ(position([] { return 0; }), 0);
    EXPECT_EQ(position([] { return 15; }), 0);
    EXPECT_EQ(position([] { return -1; }), 1);
    EXPECT_EQ(position(Inner{3, true}), 1);
}
