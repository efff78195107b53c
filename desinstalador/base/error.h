// Errors are values: a message, an optional system code, an optional cause.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    // "fixed text: cause's text", keeping the cause attached.
    static Error wrap(std::string fixed, Error cause) {
        Error e(std::move(fixed));
        e.cause_ = std::make_shared<const Error>(std::move(cause));
        return e;
    }

    // A failed system call: the text names the operation, the code is the
    // platform's own (GetLastError on Windows, errno on POSIX).
    static Error system(std::string text, std::uint32_t code) {
        Error e(std::move(text));
        e.code_ = code;
        return e;
    }

    // A failure of our own that a fleet groups by a stable name
    // ("changedDuringRemoval"), beside the text that names paths.
    static Error keyed(std::string key, std::string message) {
        Error e(std::move(message));
        e.key_ = std::move(key);
        return e;
    }

    // The same error, grouped in reports under one of our own keys.
    Error keyedAs(std::string key) && {
        key_ = std::move(key);
        return std::move(*this);
    }

    std::string text() const { return cause_ ? message_ + ": " + cause_->text() : message_; }
    const std::string& ownText() const { return message_; }
    std::optional<std::uint32_t> code() const { return code_; }
    const Error* cause() const { return cause_.get(); }

    const std::string& key() const { return key_; }

    // The system code of this error or of the nearest cause that has one.
    std::optional<std::uint32_t> systemCode() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (e->code_) return e->code_;
        }
        return std::nullopt;
    }

    // What groups this failure across machines: the nearest key of our own
    // along the causes, else the system code (decimal, or 0x and eight hex
    // digits for an NTSTATUS-sized value), else "other".
    std::string stableCode() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (!e->key_.empty()) return e->key_;
        }
        const std::optional<std::uint32_t> code = systemCode();
        if (!code) return "other";
        if (*code <= 0xFFFF) return std::to_string(*code);
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex = "0x";
        for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(*code >> shift) & 0xF];
        return hex;
    }

private:
    std::string message_;
    std::string key_;
    std::optional<std::uint32_t> code_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
