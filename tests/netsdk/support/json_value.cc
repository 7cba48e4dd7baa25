/*
 * Implements a JSON value with a recursive-descent parser and a compact writer. Arrays and objects
 * both keep their children in items_; an object also keeps its names in keys_ at the same
 * positions, so the two vectors must grow together, and members stay in insertion order. Lookups
 * do not fail: a wrong type, a missing name or an index past the end gives a fallback or a shared
 * null, so they can be chained through absent levels. The parser fills the private fields directly
 * and reports the first error it met.
 */
#include "tests/netsdk/support/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace devicesim {
namespace {

// Limits the parser's recursion, so that deeply nested text gives an error instead of exhausting
// the stack. The outermost value has depth 0.
constexpr int kMaxDepth = 128;

// One static null lets operator[] return a reference that stays valid when nothing was found.
const Json& NullValue() {
    static const Json null;
    return null;
}

// Appends one code point as one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// The caller must pass neither a surrogate nor a value above 0x10FFFF; UnicodeEscape() ensures
// both.
void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void DumpString(const std::string& text, std::string* out) {
    out->push_back('"');
    // The loop variable is unsigned because bytes of 0x80 and above could be negative as plain
    // char and would then be escaped as control characters. As it is, UTF-8 text passes through
    // unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    // Room for the six characters of the escape and the terminating zero.
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    *out += escape;
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

}  // namespace

// Recursive descent over the text; every read is bounds-checked.
class Json::Parser {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Json> Document(std::string* error) {
        Json value;
        bool ok = Value(&value, 0);
        SkipSpace();
        // A document is exactly one value. For "1 2" the number ends at offset 1, the space is
        // skipped, and the error names offset 2.
        if (ok && pos_ != text_.size()) {
            ok = Fail("text after the value");
        }
        if (!ok) {
            if (error) {
                *error = error_ + " at offset " + std::to_string(pos_);
            }
            return std::nullopt;
        }
        return value;
    }

private:
    bool Fail(const char* what) {
        // The first message wins. Outer levels may call Fail() again while unwinding, but the
        // innermost cause is the more exact one.
        if (error_.empty()) {
            error_ = what;
        }
        return false;
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool Literal(std::string_view word) {
        // substr() shortens itself at the end of the text, so a cut-off word such as "tru"
        // compares unequal and nothing is read past the end.
        if (text_.substr(pos_, word.size()) != word) {
            return Fail("unknown literal");
        }
        pos_ += word.size();
        return true;
    }

    bool Value(Json* out, int depth) {
        if (depth > kMaxDepth) {
            return Fail("nesting too deep");
        }
        SkipSpace();
        if (pos_ >= text_.size()) {
            return Fail("value missing");
        }
        // The first character decides the type. Everything not listed goes to Number(), so a stray
        // letter is reported as "number expected".
        switch (text_[pos_]) {
            case 'n':
                *out = Json();
                return Literal("null");
            case 't':
                *out = Json(true);
                return Literal("true");
            case 'f':
                *out = Json(false);
                return Literal("false");
            case '"':
                *out = Json(std::string());
                return String(&out->string_);
            case '[':
                return ArrayValue(out, depth);
            case '{':
                return ObjectValue(out, depth);
            default:
                return Number(out);
        }
    }

    bool ArrayValue(Json* out, int depth) {
        *out = Json::Array();
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            Json item;
            // A comma must be followed by a value: in "[1,]" this call meets the bracket and
            // fails.
            if (!Value(&item, depth + 1)) {
                return false;
            }
            out->items_.push_back(std::move(item));
            if (!Separator(']')) {
                return false;
            }
            // Separator() has already stepped over the character, so the one before pos_ tells
            // whether the array ended or another item follows.
            if (text_[pos_ - 1] == ']') {
                return true;
            }
        }
    }

    bool ObjectValue(Json* out, int depth) {
        *out = Json::Object();
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !String(&key)) {
                // When String() itself failed, its own message is already recorded and this one is
                // dropped.
                return Fail("member name expected");
            }
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return Fail("':' expected");
            }
            ++pos_;
            Json value;
            if (!Value(&value, depth + 1)) {
                return false;
            }
            // Name and value are added together, and only after the value parsed, which keeps the
            // two vectors the same length. Names are not compared here: a name that occurs twice
            // is stored twice, and lookups find the first.
            out->keys_.push_back(std::move(key));
            out->items_.push_back(std::move(value));
            if (!Separator('}')) {
                return false;
            }
            if (text_[pos_ - 1] == '}') {
                return true;
            }
        }
    }

    // Consumes ',' or the closing character.
    bool Separator(char close) {
        SkipSpace();
        if (pos_ < text_.size() && (text_[pos_] == ',' || text_[pos_] == close)) {
            ++pos_;
            return true;
        }
        return Fail("',' or end of container expected");
    }

    // Reads exactly four hex digits and moves past them only on success.
    bool Hex4(uint32_t* code) {
        if (text_.size() - pos_ < 4) {
            return Fail("short \\u escape");
        }
        auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, *code, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success, so the end pointer must be checked too: "12G4" would otherwise pass as 0x12.
        if (ec != std::errc() || end != text_.data() + pos_ + 4) {
            return Fail("bad \\u escape");
        }
        pos_ += 4;
        return true;
    }

    // Entered with pos_ just after the backslash. Appends the character that the escape stands
    // for.
    bool Escape(std::string* out) {
        if (pos_ >= text_.size()) {
            return Fail("unterminated string");
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out->push_back(c);
                return true;
            case 'b':
                out->push_back('\b');
                return true;
            case 'f':
                out->push_back('\f');
                return true;
            case 'n':
                out->push_back('\n');
                return true;
            case 'r':
                out->push_back('\r');
                return true;
            case 't':
                out->push_back('\t');
                return true;
            case 'u':
                return UnicodeEscape(out);
            default:
                return Fail("bad escape");
        }
    }

    bool UnicodeEscape(std::string* out) {
        uint32_t code = 0;
        if (!Hex4(&code)) {
            return false;
        }
        // A low surrogate is valid only as the second half of a pair, which is consumed below
        // together with its high half.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("lone low surrogate");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") {
                return Fail("lone high surrogate");
            }
            pos_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                return Fail("bad surrogate pair");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
        return true;
    }

    // Appends to *out, so the caller passes an empty string. Entered at the opening quote and
    // leaves pos_ after the closing one.
    bool String(std::string* out) {
        ++pos_;  // opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // Raw control characters, including newline and tab, must be written as escapes in
            // JSON. The cast keeps bytes of 0x80 and above from being caught as negative values.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("control character in string");
            }
            if (c == '\\') {
                if (!Escape(out)) {
                    return false;
                }
            } else {
                out->push_back(c);
            }
        }
        return Fail("unterminated string");
    }

    // Checks the JSON grammar by hand before converting, because from_chars also accepts forms
    // that JSON does not allow, such as leading zeros. The conversion then runs over exactly the
    // checked characters.
    bool Number(Json* out) {
        const size_t start = pos_;
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        const size_t digits = pos_;
        if (!Digits()) {
            return Fail("number expected");
        }
        // Only a run of several digits is refused: "007" fails, while "0" and "-0.5" pass.
        if (text_[digits] == '0' && pos_ - digits > 1) {
            return Fail("leading zero");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            integral = false;
            if (!Digits()) {
                return Fail("digits expected after '.'");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            integral = false;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!Digits()) {
                return Fail("digits expected in exponent");
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        int64_t integer = 0;
        // An integer that does not fit int64_t falls through and is stored as a double, for
        // example 9223372036854775808. Text with a fraction or an exponent, such as 1.0 or 1e3, is
        // always stored as a double.
        if (integral && std::from_chars(first, last, integer).ec == std::errc()) {
            *out = Json(integer);
            return true;
        }
        double number = 0;
        // Reached for values beyond the range of a double, such as 1e999.
        if (std::from_chars(first, last, number).ec != std::errc()) {
            return Fail("number out of range");
        }
        *out = Json(number);
        return true;
    }

    bool Digits() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        return pos_ > start;
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
};

Json Json::Array(std::initializer_list<Json> items) {
    Json value;
    value.type_ = Type::kArray;
    value.items_ = items;
    return value;
}

Json Json::Object(std::initializer_list<Member> members) {
    Json value;
    value.type_ = Type::kObject;
    for (const Member& member : members) {
        // Goes through Set(), so a name listed twice keeps its first position and takes the last
        // value.
        value.Set(member.first, member.second);
    }
    return value;
}

std::optional<Json> Json::Parse(std::string_view text, std::string* error) {
    return Parser(text).Document(error);
}

std::string Json::Dump() const {
    std::string out;
    DumpTo(&out);
    return out;
}

// Writes no white space between tokens, and DumpString() escapes control characters, so the result
// never contains a newline. The control channel, which sends one request per line, depends on
// that.
void Json::DumpTo(std::string* out) const {
    switch (type_) {
        case Type::kNull:
            *out += "null";
            return;
        case Type::kBool:
            *out += bool_ ? "true" : "false";
            return;
        case Type::kNumber: {
            if (integral_) {
                *out += std::to_string(integer_);
            } else if (std::isfinite(number_)) {
                char buffer[32];
                // Gives the shortest text that reads back as the same double, which fits in the
                // buffer. The double 3.0 is written as 3 and so parses back as an integer;
                // operator== still treats the two as equal.
                auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number_);
                out->append(buffer, ec == std::errc() ? end : buffer);
            } else {
                *out += "null";
            }
            return;
        }
        case Type::kString:
            DumpString(string_, out);
            return;
        case Type::kArray:
        case Type::kObject: {
            const bool object = type_ == Type::kObject;
            out->push_back(object ? '{' : '[');
            for (size_t i = 0; i < items_.size(); ++i) {
                if (i) {
                    out->push_back(',');
                }
                if (object) {
                    DumpString(keys_[i], out);
                    out->push_back(':');
                }
                items_[i].DumpTo(out);
            }
            out->push_back(object ? '}' : ']');
            return;
        }
    }
}

bool Json::AsBool(bool fallback) const {
    return type_ == Type::kBool ? bool_ : fallback;
}

int64_t Json::AsInt(int64_t fallback) const {
    if (type_ != Type::kNumber) {
        return fallback;
    }
    // A stored double loses its fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return integral_ ? integer_ : static_cast<int64_t>(number_);
}

double Json::AsDouble(double fallback) const {
    return type_ == Type::kNumber ? number_ : fallback;
}

std::string Json::AsString(std::string fallback) const {
    return type_ == Type::kString ? string_ : fallback;
}

// For an object the index selects a member's value by its position.
const Json& Json::operator[](size_t index) const {
    return (type_ == Type::kArray || type_ == Type::kObject) && index < items_.size()
               ? items_[index]
               : NullValue();
}

// Searches the names in order and returns the first match. The reference points into this value,
// so a later Set() or Append() on it may invalidate the reference.
const Json& Json::operator[](std::string_view key) const {
    if (type_ == Type::kObject) {
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) {
                return items_[i];
            }
        }
    }
    return NullValue();
}

// Tells a member that is null from one that is absent, which operator[] cannot do.
bool Json::Has(std::string_view key) const {
    if (type_ != Type::kObject) {
        return false;
    }
    for (const std::string& name : keys_) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

// A value that is not an object is first replaced by an empty one, losing its content. An existing
// name keeps its position and gets the new value. Returning *this allows chained calls, as in
// DeviceSimClient::Call().
Json& Json::Set(std::string_view key, Json value) {
    if (type_ != Type::kObject) {
        *this = Object();
    }
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            items_[i] = std::move(value);
            return *this;
        }
    }
    keys_.emplace_back(key);
    items_.push_back(std::move(value));
    return *this;
}

// As with Set(), a value of another type is discarded and becomes an empty array first.
Json& Json::Append(Json value) {
    if (type_ != Type::kArray) {
        *this = Array();
    }
    items_.push_back(std::move(value));
    return *this;
}

bool Json::operator==(const Json& other) const {
    if (type_ != other.type_) {
        return false;
    }
    switch (type_) {
        case Type::kNull:
            return true;
        case Type::kBool:
            return bool_ == other.bool_;
        case Type::kNumber:
            // Two integers are compared exactly, since large ones can differ yet round to the same
            // double. A mixed pair is compared through number_, so an integer value must have that
            // field filled as well.
            return integral_ && other.integral_ ? integer_ == other.integer_
                                                : number_ == other.number_;
        case Type::kString:
            return string_ == other.string_;
        case Type::kArray:
        case Type::kObject:
            // Names are compared by position, so two objects with the same members in a different
            // order are unequal. For arrays keys_ takes no part, being empty on both sides.
            return keys_ == other.keys_ && items_ == other.items_;
    }
    return false;
}

}  // namespace devicesim
