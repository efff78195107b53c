// One owner for every kind of handle, and a scope guard.
#pragma once

#include <utility>

// Owns a value of T that Close releases. EmptyValue() gives the value that
// owns nothing (a null handle, INVALID_HANDLE_VALUE, -1); it is never closed.
// Each kind of handle is an alias of this template.
template <class T, auto Close, auto EmptyValue>
class UniqueAny {
public:
    UniqueAny() noexcept = default;
    explicit UniqueAny(T value) noexcept : value_(value) {}
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    ~UniqueAny() { reset(); }

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != EmptyValue(); }
    explicit operator bool() const noexcept { return valid(); }
    T release() noexcept { return std::exchange(value_, EmptyValue()); }
    void reset(T value = EmptyValue()) noexcept {
        if (valid()) Close(value_);
        value_ = value;
    }
    // For a call that returns the value through a pointer: whatever was owned
    // is closed first.
    T* out() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = EmptyValue();
};

// Runs the action when the scope ends, on every road out of it.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action_(); }

private:
    F action_;
};
