/*
 * Turns the argument list into an Options struct, two arguments at a time: ParseOptions takes a
 * name and its value, ParseOption finds the field, and the number helpers check range and form.
 * The first error stops the parsing, with the options before it already stored. The help text
 * prints the defaults out of a fresh Options.
 */
#include "tools/liveview/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace liveview {
namespace {

// The whole text must be a decimal number within [low, high].
bool ParseNumber(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text means no digits were found, and a character left at *end rejects "80x". The
    // callers' bounds fit an int, so the cast below loses nothing.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool ParseSize(const char* text, Options* o) {
    const char* x = std::strchr(text, 'x');
    if (!x) {
        return false;
    }
    // "704x576" splits at the first x into "704" and "576". In "704x576x2" the second part is
    // "576x2", which ParseNumber refuses. A bad height leaves the width already stored, but the
    // caller then ends with an error.
    const std::string width(text, x);
    return ParseNumber(width.c_str(), 1, 16384, &o->width) &&
           ParseNumber(x + 1, 1, 16384, &o->height);
}

// Empty when the option was taken, else why not.
std::string ParseOption(const std::string& name, const char* value, Options* o) {
    if (name == "--host") {
        o->host = value;
    } else if (name == "--port") {
        if (!ParseNumber(value, 1, 65535, &o->port)) {
            return "--port takes a number from 1 to 65535";
        }
    } else if (name == "--user") {
        o->user = value;
    } else if (name == "--password") {
        o->password = value;
    } else if (name == "--channel") {
        if (!ParseNumber(value, 0, 255, &o->channel)) {  // the protocol carries one byte
            return "--channel takes a number from 0 to 255";
        }
    } else if (name == "--stream") {
        if (!ParseNumber(value, 0, 255, &o->stream)) {
            return "--stream takes a number from 0 to 255";
        }
    } else if (name == "--size") {
        if (!ParseSize(value, o)) {
            return "--size takes WIDTHxHEIGHT, for example 704x576";
        }
    } else if (name == "--seconds") {
        if (!ParseNumber(value, 0, INT_MAX, &o->seconds)) {
            return "--seconds takes a number, 0 for until interrupted";
        }
    } else if (name == "--snapshot") {
        o->snapshot = value;
    } else {
        return "unknown option " + name;
    }
    return "";
}

}  // namespace

ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    // Steps over name and value together, so --help counts only where a name is expected: in
    // "--user --help" it is the user's name.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            return ParseOutcome::kHelp;
        }
        // A last argument without a value: "--port" gives "--port needs a value", "foo" gives
        // "unknown option foo".
        if (i + 1 >= argc) {
            *error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown option " + name;
            return ParseOutcome::kError;
        }
        *error = ParseOption(name, argv[i + 1], options);
        if (!error->empty()) {
            return ParseOutcome::kError;
        }
    }
    return ParseOutcome::kRun;
}

void PrintUsage(std::FILE* out) {
    // A default-constructed Options supplies the defaults, so the help follows any change in the
    // struct. The arguments at the end must keep the order and types of the %s and %d in the text.
    const Options d;
    std::fprintf(
        out,
        "usage: liveview [OPTION VALUE]...\n"
        "Shows one live stream of a device in a window (on X11 when DISPLAY is set, otherwise\n"
        "in memory) and prints the pictures decoded each second. Ctrl-C, or the end of\n"
        "--seconds, ends it after a snapshot of the last picture.\n"
        "\n"
        "  --host ADDRESS    the device's address or host name (default %s)\n"
        "  --port N          its port (default %d)\n"
        "  --user NAME       user name (default %s)\n"
        "  --password TEXT   password (default empty)\n"
        "  --channel N       channel (default %d)\n"
        "  --stream N        stream of the channel (default %d)\n"
        "  --size WxH        window size in pixels (default: the first picture's size)\n"
        "  --seconds N       view for N seconds; 0 until Ctrl-C (default %d)\n"
        "  --snapshot FILE   snapshot written on exit, JPEG when FILE ends in .jpg\n"
        "                    (default %s)\n"
        "  --help            this text\n"
        "\n"
        "Exit status: 0 the stream was shown (also when no picture came) and Ctrl-C or\n"
        "--seconds ended it; 1 the host was not found, the login failed or the stream\n"
        "could not be shown; 2 an option was wrong; 130 Ctrl-C during the login (128 and\n"
        "the signal's number: 143 for SIGTERM).\n"
        "\n"
        "The device simulator (tools/devicesim, started by make run) accepts user admin with\n"
        "password 123456.\n",
        d.host.c_str(), d.port, d.user.c_str(), d.channel, d.stream, d.seconds, d.snapshot.c_str());
}

}  // namespace liveview
