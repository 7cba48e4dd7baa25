#include "util/vliblog.h"

#include "util/vloghook.h"
#include "util/vtext.h"

namespace VELDRA {
namespace {

void WriteThroughLibraryLog(const char* file, const char* function, int line, const char* module,
                            unsigned level, const char* format, va_list args) {
    CVLogLibOut(file, function, line).PrintV(module, level, format, args);
}

// The thread classes write their lines through this hook once the log is linked in.
[[maybe_unused]] const bool g_hook_installed = (v_set_lib_log_hook(&WriteThroughLibraryLog), true);

// The part of a source path after its last separator; a separator in the
// first position does not count.
std::string FilePart(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
}

}  // namespace

CVLogLibOut::CVLogLibOut(const char* source_file, const char* function, int line)
    : source_file_(source_file ? source_file : ""),
      function_(function ? function : ""),
      line_(line) {}

CVLog& CVLogLibOut::LibraryLog() {
    static CVLog log(10, 0);
    return log;
}

void CVLogLibOut::Print(const char* module, unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(module, level, format, args);
    va_end(args);
}

void CVLogLibOut::PrintV(const char* module, unsigned level, const char* format, va_list args) {
    std::string file = FilePart(source_file_);
    if (!function_.empty()) {
        file += ' ';
    }
    std::string message;
    v_vformat(message, format, args);
    LibraryLog().Write(module, level, "<%s%s LINE:%d> %s", file.c_str(), function_.c_str(), line_,
                       message.c_str());
}

}  // namespace VELDRA
