// The live viewer's command line: options, their defaults and the help text.
#pragma once

#include <cstdio>
#include <string>

namespace liveview {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8000;
    std::string user = "admin";
    std::string password;
    int channel = 0;
    int stream = 0;
    int width = 0;  // 0 by 0: the first picture's size
    int height = 0;
    int seconds = 0;  // 0: until interrupted
    std::string snapshot = "liveview-snapshot.bmp";
};

enum class ParseOutcome { kRun, kHelp, kError };

// Fills *options from argv ("--name value" pairs, or --help); on kError,
// *error says which option was wrong and why.
ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error);

// Every option with its default, and the simulator's account.
void PrintUsage(std::FILE* out);

}  // namespace liveview
