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
        set_error(0);
        EXPECT_EQ(int_value(nullptr, c.inner, c.minimum), 1) << "a null output fails";
        // Code 2 only where the inner call succeeded; its own failure keeps its code.
        EXPECT_EQ(get_last_error(), c.status == 0 ? VEXACAP_ERROR_ARGUMENT : 0);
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
        set_error(0);
        EXPECT_EQ(real_value(nullptr, [&] { return r.value; }), 1) << r.value;
        EXPECT_EQ(get_last_error(), r.status == 0 ? VEXACAP_ERROR_ARGUMENT : 0) << r.value;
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
        for (auto kind : {flag_or_false<const Inner&>, flag_or_keep<const Inner&>}) {
            set_error(0);
            EXPECT_EQ(kind(nullptr, c.inner), 1) << "a null output fails";
            EXPECT_EQ(get_last_error(), c.status == 0 ? VEXACAP_ERROR_ARGUMENT : 0);
        }
    }
}

// Getters of several outputs: nothing is written unless every output is given.
TEST(Adapters, OutputsAreAllOrNothing) {
    int calls = 0;
    auto inner = [&](int* a, double* b) {
        ++calls;
        if (a) *a = 7;
        if (b) *b = 2.5;
        return true;
    };
    int a = 0;
    double b = 0;
    EXPECT_EQ(outputs(inner, &a, &b), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 2.5);
    a = 0;
    set_error(0);
    EXPECT_EQ(outputs(inner, &a, static_cast<double*>(nullptr)), 1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_EQ(a, 0) << "the output given is not written either";
    EXPECT_EQ(calls, 2) << "the inner call still runs, so its checks report first";
    set_error(0);
    EXPECT_EQ(
        outputs([](int*) { return fail(VEXACAP_ERROR_NO_CAMERA); }, static_cast<int*>(nullptr)), 1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NO_CAMERA);
    EXPECT_EQ(outputs([](int*) -> bool { throw std::bad_alloc(); }, &a), 1);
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
