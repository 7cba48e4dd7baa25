// The XML wrapper through which the network library reads reply and
// discovery payloads and the desktop host its pages' commands: parsed with
// the encoding the input chooses, on a thread with the stack of the
// program's threads that parse (a nesting the wrapper lets through and the
// stack cannot hold crashes there); on success the whole tree is walked and
// every attribute read through the wrapper. Its check, which builds no tree,
// must answer as its parse did. The text ends where an unreadable page
// begins, so that a read past its end by the parser (not built with the
// sanitizers) crashes at once. Then the wrapper's measure must be how deep
// the parser itself goes, how many nodes and attributes it keeps, how many
// root elements and whether it ends in an error, parsed directly on the
// fuzzer's own thread (its 8 MiB hold any input's depth).
//
// Input: u8 encoding (0 detect, 1 UTF-8, 2 legacy; taken modulo 3), then the text.
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/on_stack.h"
#include "tests/support/xml_parser_depth.h"
#include "util/vxml.h"
#include "util/vxml_depth.h"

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

void ParseAsTheProgramDoes(const char* text, int encoding) {
    VELDRA::CVXml xml;
    const bool parsed = xml.Parse(text, encoding);
    if (parsed) {
        Walk(xml.GetRoot(), 0);
    }
    if (xml.Check(text, encoding) != parsed) {
        std::abort();
    }
    const std::string error = xml.ErrorDesc();
    fuzz::touch(error.data(), error.size());
}

void CheckTheMeasure(const std::string& text, int encoding) {
    const test_support::ParsedXml direct =
        test_support::ParseXmlDirectly(text, TiXmlEncoding(encoding));
    const VELDRA::XmlShape measured =
        VELDRA::MeasureXml(test_support::PaddedXml(text).c_str(), TiXmlEncoding(encoding), {});
    if (direct.depth != measured.depth || direct.nodes != measured.nodes ||
        direct.attributes != measured.all_attributes || direct.roots != measured.roots ||
        direct.error != measured.error) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::GuardedText guarded;
    fuzz::InputReader in(data, size);
    const int encoding = in.u8() % 3;
    const char* text = guarded.place(in.rest());  // terminated, as the callers pass it
    static test_support::StackThread parsing_stack(test_support::ParsingStackSize());
    if (!parsing_stack.Run([&] { ParseAsTheProgramDoes(text, encoding); })) {
        std::abort();
    }
    CheckTheMeasure(text, encoding);
    return 0;
}
