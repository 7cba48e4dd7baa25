/*
 * Holds the parts of SafePointer that do not depend on T: readable type names, the report that
 * prints and throws, and the print-only variant.
 */
#include "player/technic/safe_pointer.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace safe_pointer_detail {

std::string typeName(const char* mangled) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    // The demangled text is allocated with malloc; null is fine here.
    std::free(readable);
    return name;
}

void report(const std::string& type, const std::string& message) {
    std::string text = "SafePointer Report:" + type + " " + message;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    throw SNRuntimeError(text);
}

void printUncaught(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace safe_pointer_detail
