// Finds the commands in the byte stream of a TCP connection. A command is one
// top-level XML element; it may arrive split over several receives, and
// several may arrive in one. Each is handed on as soon as its element has
// closed, with what stood before it since the last command at its first
// '<' (a declaration or comment stays with it).
//
// Bytes between commands that are not markup are dropped. A command longer
// than the limit is dropped whole, as is an unfinished command when a zero
// byte arrives (clients that end each command with a terminator are
// understood); either way scanning starts afresh after it. Of a command
// dropped for its length, the name of its element is handed on in its place
// (as the parser reads names), so that the session can act on a command it
// cannot take: the name may end past the limit, where the framer holds it
// alone; a name longer than the limit is dropped too.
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

    // A command, or the element's name of one longer than the limit.
    struct Found {
        std::string text;
        bool too_long = false;

        friend bool operator==(const Found&, const Found&) = default;
    };

    // What these bytes completed, in the order of the stream.
    std::vector<Found> Feed(std::string_view bytes);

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
    // The name of the command's element.
    enum class Naming {
        kAwaited,    // no element has begun
        kReading,    // the name is being read
        kRead,       // the name has ended (empty for an element without one)
        kPastLimit,  // the command is dropped for its length, its name still read
    };

    // Advances over one byte; true when it closed a top-level element.
    bool Step(char c);
    bool StepTag(char c);
    void ReadName(char c);
    // Drops the command, which has passed the limit.
    void DropTooLong(std::vector<Found>* found);
    // Reads a byte of the name of a command dropped for its length: true when
    // the byte was taken, false when it ended the name (and stays to be read).
    bool ReadNamePastLimit(char c, std::vector<Found>* found);
    void Restart();

    const size_t max_command_;
    State state_ = State::kText;
    int depth_ = 0;
    char quote_ = 0;           // kTag: the quote of the attribute value inside
    bool slash_ = false;       // kTag: the last non-blank character was '/'
    size_t prefix_ = 0;        // kCdataPrefix: characters matched; kCdata: ']' seen
    bool in_command_ = false;  // a command's first '<' has been seen
    std::string pending_;      // the command so far
    Naming naming_ = Naming::kAwaited;
    std::string name_;  // of the command's element, as far as read
};
