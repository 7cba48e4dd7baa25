// A small JSON value for the device simulator's control channel: null, bool,
// number, string, array or object, with a strict parser and a compact writer.
// Integral numbers that fit 64 bits keep their exact value, so 32-bit result
// codes survive a round trip. Object members keep their order.
//
// A value is a plain value type: copy it freely; no sharing between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace devicesim {

class Json {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    using Member = std::pair<std::string, Json>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : type_(Type::kBool), bool_(value) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Json(T value) : type_(Type::kNumber) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (value > static_cast<uint64_t>(INT64_MAX)) {
                number_ = static_cast<double>(value);
                return;
            }
        }
        integral_ = true;
        integer_ = static_cast<int64_t>(value);
        number_ = static_cast<double>(value);
    }
    Json(double value) : type_(Type::kNumber), number_(value) {}
    Json(const char* text) : type_(Type::kString), string_(text) {}
    Json(std::string text) : type_(Type::kString), string_(std::move(text)) {}
    Json(std::string_view text) : type_(Type::kString), string_(text) {}

    static Json Array(std::initializer_list<Json> items = {});
    static Json Object(std::initializer_list<Member> members = {});

    // Strict JSON (RFC 8259) with a nesting limit; nullopt and *error on failure.
    static std::optional<Json> Parse(std::string_view text, std::string* error = nullptr);
    std::string Dump() const;

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::kNull; }
    bool IsObject() const { return type_ == Type::kObject; }
    bool IsArray() const { return type_ == Type::kArray; }

    // Typed reads answer the fallback when the value has another type.
    bool AsBool(bool fallback = false) const;
    int64_t AsInt(int64_t fallback = 0) const;
    double AsDouble(double fallback = 0) const;
    std::string AsString(std::string fallback = {}) const;

    // Elements of an array or member values of an object; 0 for other types.
    size_t size() const { return items_.size(); }
    // Null when absent or when this is not an array / object.
    const Json& operator[](size_t index) const;
    const Json& operator[](std::string_view key) const;
    bool Has(std::string_view key) const;
    const std::vector<Json>& items() const { return items_; }
    const std::vector<std::string>& keys() const { return keys_; }

    // Building: Set makes a value of another type an empty object first, Append an
    // empty array.
    Json& Set(std::string_view key, Json value);
    Json& Append(Json value);

    bool operator==(const Json& other) const;

private:
    class Parser;
    void DumpTo(std::string* out) const;

    Type type_ = Type::kNull;
    bool bool_ = false;
    bool integral_ = false;
    int64_t integer_ = 0;
    double number_ = 0;
    std::string string_;
    std::vector<std::string> keys_;  // object member names, parallel to items_
    std::vector<Json> items_;        // array elements or object member values
};

}  // namespace devicesim
