// The library's own diagnostic lines (thread start and end, failed datagram
// sends): a call-site record that writes into one process-wide library log,
// made on first use with minimum level 10 and no outputs, so that the
// library's level-0 lines are dropped unless an owner changes its settings.
//
// Thread-safe.
#pragma once

#include <cstdarg>
#include <string>

#include "util/vlog.h"

namespace VELDRA {

class CVLogLibOut {
public:
    CVLogLibOut(const char* source_file, const char* function, int line);
    virtual ~CVLogLibOut() = default;

    // Writes "<file function LINE:n> message" at the level with the module.
    void Print(const char* module, unsigned level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void PrintV(const char* module, unsigned level, const char* format, va_list args);

    static CVLog& LibraryLog();

private:
    std::string source_file_;
    std::string function_;
    int line_;
};

}  // namespace VELDRA
