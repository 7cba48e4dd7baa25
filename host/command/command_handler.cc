/*
 * Supplies what the command handlers share: finding the item, reading attributes of the request
 * and building the reply element. Text from the control passes through AttributeText before
 * FormatReply puts it into the element, so that it cannot end the quoted value early. A getter
 * that answers nothing becomes a failure code and leaves the reply untouched.
 */
#include "host/command/command_handler.h"

#include <cstdarg>
#include <cstdio>

#include "host/base/host_text.h"
#include "platform/ui/windows.h"

// The pointer is borrowed from item_, so it must not be kept beyond the handler's hold on the
// item.
CLUMOPlayerItemDlg* ICommandHandler::WindowItem() const {
    return item_ && platform::ui::IsWindow(item_->handle()) ? item_.get() : nullptr;
}

const TiXmlElement* Root(VELDRA::CVXml* document) {
    return document ? document->GetRoot() : nullptr;
}

std::string Text(const TiXmlElement* root, const char* name) {
    return VELDRA::CVXml::GetAttribute(root, name);
}

// The fallback covers a missing or empty attribute only; text without digits gives 0.
int32_t Number(const TiXmlElement* root, const char* name, int32_t fallback) {
    return ParseNumber(Text(root, name), fallback);
}

int NULLCommand::Execute(VELDRA::CVXml*, std::string*) {
    return kCommandNoItem;
}

// Formats twice, first only to measure. The first pass uses up its argument list, hence the copy.
// The extra byte takes the terminating zero and is cut off afterwards; an empty result or a format
// error gives "".
std::string FormatReply(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(length));
    }
    va_end(args);
    return text;
}

std::string RefusalReply(const std::string& command, const std::string& why) {
    return "<" + command + " error='" + AttributeText(why) + "' />";
}

std::string AttributeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each source character is replaced once and the output is not scanned again, so the
    // ampersands that the replacements bring in stay as they are.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Text that is not valid UTF-16 becomes an empty value.
std::string AttributeText(const std::u16string& text) {
    return AttributeText(WideToUtf8(text));
}

// The format must take exactly one string. An empty text still counts as an answer and gives a
// reply; only a missing one fails.
int TextReply(const char* format, const std::optional<std::u16string>& text, std::string* reply) {
    if (!text) {
        return kCommandFailed;
    }
    *reply = FormatReply(format, AttributeText(*text).c_str());
    return kCommandOk;
}

int ControlTextReply(CLUMOPlayerItemDlg* item, const char* format,
                     std::optional<std::u16string> (COlvplayerv4ctrl1::*getter)(),
                     std::string* reply) {
    // The getter runs only when there is an item, so the result is -1 without one and -2 when the
    // control answers nothing.
    return WithItem(item, [&](CLUMOPlayerItemDlg& found) {
        return TextReply(format, (found.control().*getter)(), reply);
    });
}
