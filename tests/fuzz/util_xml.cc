// The XML wrapper through which the network library reads reply and
// discovery payloads: parsed with the encoding the input chooses; on success
// the whole tree is walked and every attribute read through the wrapper. The
// text ends where an unreadable page begins, so that a read past its end by
// the parser (not built with the sanitizers) crashes at once.
//
// Input: u8 encoding (0 detect, 1 UTF-8, 2 legacy; taken modulo 3), then the text.
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "util/vxml.h"

namespace {

void Walk(const TiXmlElement* element, int depth) {
    for (; element && depth < VELDRA::CVXml::kMaxDepth; element = element->NextSiblingElement()) {
        VELDRA::CVXmlNode(element).ChildElementCount();
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            const std::string value = VELDRA::CVXml::GetAttribute(element, a->Name());
            fuzz::touch(value.data(), value.size());
        }
        Walk(element->FirstChildElement(), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::GuardedText guarded;
    fuzz::InputReader in(data, size);
    const int encoding = in.u8() % 3;
    const char* text = guarded.place(in.rest());  // terminated, as the callers pass it
    VELDRA::CVXml xml;
    if (xml.Parse(text, encoding)) {
        Walk(xml.GetRoot(), 0);
    }
    const std::string error = xml.ErrorDesc();
    fuzz::touch(error.data(), error.size());
    return 0;
}
