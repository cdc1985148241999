// The result kinds of the exported functions: one helper each, so that every adapter in
// VexaCap.cpp is one line.
#pragma once

#include "core/base/context.h"

namespace adapters {

// Exceptions never leave the library. An inner function that can fail by allocation turns the
// failure into its own code; the helpers below only make sure nothing escapes.

template <class T>
inline void store(T* out, T value) {
    if (out) *out = value;
}

// A getter given nowhere to put its result fails with code 2. The inner function has run first,
// so the checks of index, slot and device (codes 1, 3, 4) and the inner function's own failures
// come before it, as for any other argument.
inline int missing_output() {
    fail(VEXACAP_ERROR_ARGUMENT);
    return 1;
}

// Status from a boolean: 0 when the inner function returns true.
template <class F>
int status(F&& inner) noexcept {
    try {
        return inner() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Status from a boolean for a getter whose inner function writes its outputs through the
// pointers it is given (skipping null ones). With any output null nothing is written: the inner
// function runs without outputs, and a success becomes code 2.
template <class F, class... T>
int outputs(F&& inner, T*... out) noexcept {
    try {
        if (((out != nullptr) && ...)) return inner(out...) ? 0 : 1;
        return inner(static_cast<T*>(nullptr)...) ? missing_output() : 1;
    } catch (...) {
        return 1;
    }
}

// Integer value: negative (or below `minimum`) fails and leaves *out untouched.
template <class F>
int int_value(int* out, F&& inner, int minimum = 0) noexcept {
    try {
        int value = inner();
        if (value < minimum) return 1;
        if (!out) return missing_output();
        *out = value;
        return 0;
    } catch (...) {
        return 1;
    }
}

// Real value: negative fails and leaves *out untouched.
template <class F>
int real_value(double* out, F&& inner) noexcept {
    try {
        double value = inner();
        if (!(value >= 0)) return 1;
        if (!out) return missing_output();
        *out = value;
        return 0;
    } catch (...) {
        return 1;
    }
}

// Flag value that reads false on failure: stores false and fails when negative, else (value != 0).
// With a null output there is nothing to store, and a success becomes code 2.
template <class F>
int flag_or_false(bool* out, F&& inner) noexcept {
    int value = -1;
    try {
        value = inner();
    } catch (...) {
    }
    store(out, value > 0);
    if (value < 0) return 1;
    return out ? 0 : missing_output();
}

// Flag value that keeps the output on failure: stores (value > 0) unless negative.
template <class F>
int flag_or_keep(bool* out, F&& inner) noexcept {
    try {
        int value = inner();
        if (value < 0) return 1;
        if (!out) return missing_output();
        *out = value > 0;
        return 0;
    } catch (...) {
        return 1;
    }
}

// Always 0: the inner function stores its own results.
template <class F>
int always_zero(F&& inner) noexcept {
    try {
        inner();
    } catch (...) {
    }
    return 0;
}

// Position result: a negative device position fails.
template <class F>
int position(F&& inner) noexcept {
    try {
        return inner() < 0 ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace adapters
