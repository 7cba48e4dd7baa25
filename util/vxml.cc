#include "util/vxml.h"

#include <cstring>
#include <string>

namespace VELDRA {
namespace {

constexpr const char* kErrorTooDeepText = "Error document nested too deeply.";
constexpr const char* kErrorTooManyAttributesText = "Error element with too many attributes.";
constexpr const char* kErrorTooManyNodesText = "Error document with too many nodes.";
constexpr const char* kErrorTooManyInAllText = "Error document with too many attributes.";
// TinyXML steps over a UTF-8 sequence by the length its first byte announces,
// so a sequence cut off by the end of the text moves it past the terminator
// (up to three bytes, and it may look a few bytes further from there).
constexpr size_t kTerminatorPadding = 8;

// A copy ending in zero bytes, which a step past the terminator still lands in.
std::string Padded(const char* text) {
    const size_t length = std::strlen(text);
    std::string padded(length + kTerminatorPadding, '\0');
    std::memcpy(padded.data(), text, length);
    return padded;
}

TiXmlEncoding EncodingOf(int code) {
    switch (code) {
        case TIXML_ENCODING_UTF8:
            return TIXML_ENCODING_UTF8;
        case TIXML_ENCODING_LEGACY:
            return TIXML_ENCODING_LEGACY;
        default:
            return TIXML_ENCODING_UNKNOWN;
    }
}

}  // namespace

int CVXmlNode::ChildElementCount() const {
    int count = 0;
    for (const TiXmlElement* child = node_ ? node_->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        ++count;
    }
    return count;
}

bool CVXml::Parse(const char* text, int encoding) {
    document_.Clear();
    document_.ClearError();
    own_error_id_ = 0;
    own_error_text_.clear();
    if (!text) {
        SetOwnError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "Error document empty.");
        return false;
    }
    const std::string padded = Padded(text);
    if (const char* refusal = Refusal(MeasureXml(padded.c_str(), EncodingOf(encoding), limits_))) {
        SetOwnError(TiXmlBase::TIXML_ERROR, refusal);
        return false;
    }
    document_.Parse(padded.c_str(), nullptr, EncodingOf(encoding));
    if (CVXmlNode(&document_).ChildElementCount() != 1) {
        SetOwnError(kErrorOneRoot, kErrorOneRootText);
    }
    return ErrorId() == 0;
}

bool CVXml::Check(const char* text, int encoding) const {
    if (!text) {
        return false;
    }
    const XmlShape shape = MeasureXml(Padded(text).c_str(), EncodingOf(encoding), limits_);
    return !Refusal(shape) && !shape.error && shape.roots == 1;
}

const char* CVXml::Refusal(const XmlShape& shape) const {
    if (shape.depth > limits_.depth) {
        return kErrorTooDeepText;
    }
    if (shape.attributes > limits_.attributes) {
        return kErrorTooManyAttributesText;
    }
    if (shape.nodes > limits_.nodes) {
        return kErrorTooManyNodesText;
    }
    if (shape.all_attributes > limits_.all_attributes) {
        return kErrorTooManyInAllText;
    }
    return nullptr;
}

void CVXml::SetOwnError(int id, const char* text) {
    if (document_.Error() || own_error_id_ != 0) {
        return;  // the first error stays
    }
    own_error_id_ = id;
    own_error_text_ = text;
}

int CVXml::ErrorId() const {
    return document_.Error() ? document_.ErrorId() : own_error_id_;
}

std::string CVXml::ErrorDesc() const {
    return document_.Error() ? document_.ErrorDesc() : own_error_text_;
}

TiXmlElement* CVXml::GetRoot() {
    return document_.FirstChildElement();
}

std::string CVXml::GetAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element && name ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

}  // namespace VELDRA
