// The texts a page gives the control's scripting properties: device addresses
// (UTF-16), the Base64 credentials of Auth, folders, and the address as part
// of a file name, which must hold only what a file name can; and the Base64 codec
// itself, whose encoding must decode back.
//
// Input: u8 selector, then the text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/base/base64_codecs.h"
#include "control/object/property_text.h"
#include "control/record/record_file_name.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The address part of a file name holds nothing a file name cannot hold.
void CheckFileName(const std::string& name) {
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            std::abort();
        }
    }
}

void Base64RoundTrip(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const int length = static_cast<int>(bytes.size());
    std::vector<char> text(4 * ((bytes.size() + 2) / 3) + 1);
    int capacity = static_cast<int>(text.size());
    if (Base64Codecs::base64Encode(length, text.data(), bytes.data(), &capacity) != 0) {
        std::abort();  // the buffer is as large as the codec asks
    }
    std::vector<uint8_t> back(text.size());
    int back_length = static_cast<int>(back.size());
    if (Base64Codecs::base64Decode(capacity, text.data(), back.data(), &back_length) != 0) {
        std::abort();
    }
    // Decoding drops trailing zero bytes: what is left must be the data's start.
    if (back_length > length ||
        !std::equal(back.begin(), back.begin() + back_length, bytes.begin())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t selector = in.u8();
    const std::span<const uint8_t> bytes = in.rest();
    const std::string text(bytes.begin(), bytes.end());
    switch (selector % 4) {
        case 0: {
            std::u16string wide(bytes.size() / 2, u'\0');
            std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
            const std::string address = NormaliseAddress(wide);
            CheckFileName(record::FileNameAddress(address));
            break;
        }
        case 1: {
            const Credentials credentials = DecodeAuth(text);
            fuzz::touch(credentials.user.data(), credentials.user.size());
            break;
        }
        case 2:
            NormaliseFolder(text);
            CheckFileName(record::FileNameAddress(text));
            break;
        case 3: {
            Base64RoundTrip(bytes);
            std::vector<uint8_t> out(bytes.size() + 1);
            int capacity = static_cast<int>(out.size());
            Base64Codecs::base64Decode(static_cast<int>(bytes.size()), text.c_str(), out.data(),
                                       &capacity);
            break;
        }
    }
    return 0;
}
