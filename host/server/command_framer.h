// Finds the commands in the byte stream of a TCP connection. A command is one
// top-level XML element; it may arrive split over several receives, and
// several may arrive in one. Each is handed on as soon as its element has
// closed, with what stood before it since the last command at its first
// '<' (a declaration or comment stays with it).
//
// Bytes between commands that are not markup are dropped. A command longer
// than the limit is dropped whole, as is an unfinished command when a zero
// byte arrives (clients that end each command with a terminator are
// understood); either way scanning starts afresh after it.
//
// Threading: one connection's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CommandFramer {
public:
    explicit CommandFramer(size_t max_command) : max_command_(max_command) {}

    // The commands completed by these bytes, in order.
    std::vector<std::string> Feed(std::string_view bytes);

private:
    enum class State {
        kText,          // between tags
        kOpen,          // after '<'
        kBang,          // after "<!"
        kBangDash,      // after "<!-"
        kComment,       // inside "<!--"
        kCommentDash,   // a '-' inside a comment
        kCommentDash2,  // "--" inside a comment
        kCdataPrefix,   // matching "[CDATA[" after "<!"
        kCdata,         // inside a CDATA section
        kPi,            // inside "<?"
        kPiEnd,         // a '?' inside "<?"
        kDeclaration,   // inside "<!" up to '>'
        kTag,           // inside a start tag
        kEndTag,        // inside an end tag
    };

    // Advances over one byte; true when it closed a top-level element.
    bool Step(char c);
    bool StepTag(char c);
    void Restart();

    const size_t max_command_;
    State state_ = State::kText;
    int depth_ = 0;
    char quote_ = 0;           // kTag: the quote of the attribute value inside
    bool slash_ = false;       // kTag: the last non-blank character was '/'
    size_t prefix_ = 0;        // kCdataPrefix: characters matched; kCdata: ']' seen
    bool in_command_ = false;  // a command's first '<' has been seen
    std::string pending_;      // the command so far
};
