// The one exception class of the player library, thrown on broken invariants.
// Never lets it cross a C export.
#pragma once

#include <exception>
#include <string>

class SNRuntimeError : public std::exception {
public:
    explicit SNRuntimeError(const std::string& message) : message_(message) {}
    // A null text gives an empty message.
    explicit SNRuntimeError(const char* const& text) : message_(text ? text : "") {}
    SNRuntimeError(const SNRuntimeError& other) = default;
    ~SNRuntimeError() override = default;

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
