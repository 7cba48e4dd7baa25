/*
 * Stores each class as a small text file named after its class id and caches nothing, so a lookup
 * reads the disk each time. The public functions that touch records hold one mutex while they read
 * a record, change it in memory and write the whole file again. A lookup by class id opens one
 * file; a lookup by ProgID scans the folder. Values are checked both before writing and while
 * reading, and a record counts only when its file name agrees with the class id inside it.
 */
#include "platform/com/class_registry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/base/debug_output.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/com/ascii.h"

namespace platform::com {
namespace fs = std::filesystem;
namespace {

constexpr char kExtension[] = ".class";
constexpr size_t kMaxProgIdLength = 39;
// Records are a few lines; anything much larger is not one of ours.
constexpr uintmax_t kMaxRecordBytes = 64 * 1024;

// Not recursive: the helpers below expect the caller to hold it where it matters, and the public
// functions that lock it must not call one another.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

bool IsValidProgId(std::string_view prog_id) {
    if (prog_id.empty()) {
        return true;
    }
    if (prog_id.size() > kMaxProgIdLength || (prog_id[0] >= '0' && prog_id[0] <= '9')) {
        return false;
    }
    // Plain ASCII ranges keep the answer independent of the locale.
    return std::all_of(prog_id.begin(), prog_id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_';
    });
}

// A line break inside a value would start a line of its own: a type name "A", a break and
// "library=/x" would read back as a second library. The length 3 is given because the zero
// character would otherwise end the set early.
bool IsOneLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsValidLibraryPath(std::string_view path) {
    return !path.empty() && path[0] == '/' && IsOneLine(path);
}

bool IsValidThreadingModel(std::string_view model) {
    return model.empty() || model == "Apartment" || model == "Free" || model == "Both";
}

bool IsValid(const ClassAttributes& attributes) {
    return IsOneLine(attributes.type_name) && IsValidThreadingModel(attributes.threading_model);
}

// A decimal number of at most 32 bits.
bool ParseNumber(std::string_view text, uint32_t* value) {
    // from_chars stops at the first character it cannot use, so the end is checked too: "12x"
    // fails there, while "4294967296" fails as out of range and empty text as no number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// Drops the first and last character of the id's text, its braces, so "{...}" becomes "....class"
// in the registry folder.
fs::path RecordPath(const Guid& clsid) {
    std::string name = clsid.ToString();
    return fs::path(ClassRegistryFolder()) / (name.substr(1, name.size() - 2) + kExtension);
}

// The first three lines are written even when a value is empty, which ParseLine accepts for the
// ProgID. Attributes at their default are left out, and reading a record without them gives the
// default back.
std::string Serialize(const ClassRecord& record) {
    std::string text = "clsid=" + record.clsid.ToString() + "\n";
    text += "progid=" + record.prog_id + "\n";
    text += "library=" + record.library + "\n";
    for (const Guid& category : record.categories) {
        text += "category=" + category.ToString() + "\n";
    }
    const ClassAttributes& attributes = record.attributes;
    if (!attributes.type_name.empty()) {
        text += "typename=" + attributes.type_name + "\n";
    }
    if (attributes.toolbox_bitmap != 0) {
        text += "toolboxbitmap=" + std::to_string(attributes.toolbox_bitmap) + "\n";
    }
    if (!attributes.threading_model.empty()) {
        text += "threadingmodel=" + attributes.threading_model + "\n";
    }
    if (attributes.misc_status != 0) {
        text += "miscstatus=" + std::to_string(attributes.misc_status) + "\n";
    }
    return text;
}

// Applies an attribute line; false when its value is malformed.
bool ParseAttribute(std::string_view key, std::string_view value, ClassAttributes* attributes) {
    if (key == "typename") {
        attributes->type_name = value;
    } else if (key == "toolboxbitmap") {
        return ParseNumber(value, &attributes->toolbox_bitmap);
    } else if (key == "threadingmodel") {
        // Stored before it is checked; a false answer makes ReadRecord drop the whole record, so
        // the bad value goes no further.
        attributes->threading_model = value;
        return IsValidThreadingModel(value);
    } else if (key == "miscstatus") {
        return ParseNumber(value, &attributes->misc_status);
    }
    return true;  // keys of later versions are skipped
}

// Applies one "key=value" line; false when the line is malformed.
bool ParseLine(std::string_view line, ClassRecord* record) {
    // Splits at the first equals sign, so a value may hold more of them: "library=/a=b" gives the
    // path "/a=b".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        // An empty line is accepted; other text without an equals sign is malformed.
        return line.empty();
    }
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (key == "progid") {
        record->prog_id = value;
        return IsValidProgId(value);
    }
    if (key == "library") {
        record->library = value;
        return IsValidLibraryPath(value);
    }
    if (key == "clsid" || key == "category") {
        std::optional<Guid> guid = Guid::Parse(value);
        if (!guid) {
            return false;
        }
        if (key == "clsid") {
            record->clsid = *guid;
        } else {
            // Each category line adds one entry, whereas a repeated line of another known key
            // replaces the earlier value.
            record->categories.push_back(*guid);
        }
        return true;
    }
    return ParseAttribute(key, value, &record->attributes);
}

std::optional<ClassRecord> ReadRecord(const fs::path& path) {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    // Silent, unlike the failures below, because a missing file is the ordinary case of a class
    // that is not registered.
    if (error) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file || size > kMaxRecordBytes) {
        DebugOutput("class record unreadable: " + path.string() + "\n");
        return std::nullopt;
    }
    ClassRecord record;
    std::string line;
    while (std::getline(file, line)) {
        if (!ParseLine(line, &record)) {
            DebugOutput("class record malformed: " + path.string() + "\n");
            return std::nullopt;
        }
    }
    // Catches a file with no library line at all, such as an empty one, which the line checks let
    // through.
    if (!IsValidLibraryPath(record.library)) {
        DebugOutput("class record without library: " + path.string() + "\n");
        return std::nullopt;
    }
    return record;
}

// The record of clsid, when its file names that class.
std::optional<ClassRecord> ReadClass(const Guid& clsid) {
    std::optional<ClassRecord> record = ReadRecord(RecordPath(clsid));
    // A file copied or renamed to another class's name does not answer for that class.
    if (record && record->clsid != clsid) {
        return std::nullopt;
    }
    return record;
}

std::vector<ClassRecord> ReadAll() {
    std::vector<ClassRecord> records;
    std::error_code error;
    // A folder that cannot be opened, such as one not created yet, sets error and gives an empty
    // range.
    for (const auto& entry : fs::directory_iterator(ClassRegistryFolder(), error)) {
        // Skips the temporary files of WriteRecord: the extension of "X.class.tmp42-0" is
        // ".tmp42-0".
        if (entry.path().extension() != kExtension) {
            continue;
        }
        std::optional<ClassRecord> record = ReadRecord(entry.path());
        // The same rule as in ReadClass, so both kinds of lookup accept the same files.
        if (record && RecordPath(record->clsid) == entry.path()) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

// Says that the record at path could not be written, and why; false.
bool NotWritten(const fs::path& path, int failure) {
    DebugOutput("class record not written: " + path.string() + " (" +
                std::generic_category().message(failure) + ")\n");
    return false;
}

// Writes a temporary file in the registry folder itself, so the rename stays within one directory
// and swaps the record in one step. The process id and the counter keep the names of concurrent
// writers apart.
bool WriteRecord(const ClassRecord& record) {
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    // The error is not looked at here: without the folder the open below fails and is reported
    // there.
    fs::create_directories(ClassRegistryFolder(), error);
    const fs::path path = RecordPath(record.clsid);
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    errno = EIO;  // for a failure that sets none
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << Serialize(record);
    // Closing flushes the buffer, so a write error that comes late, as on a full disk, shows in
    // the stream's state before the rename.
    file.close();
    if (!file) {
        // Saved first, since removing the temporary file may change errno.
        const int failure = errno;
        RemoveFile(temporary.string());
        return NotWritten(path, failure);
    }
    // A registration has no pace to keep: a share that another program
    // keeps busy gets a while.
    if (RenameFile(temporary.string(), path.string(), BusyWait::kLong)) {
        return true;
    }
    const int failure = errno;
    // A share may take the record away before it refuses the rename: the
    // copy then holds all there is, and stays.
    if (fs::exists(path, error) || error) {
        RemoveFile(temporary.string());
    }
    return NotWritten(path, failure);
}

// Takes the ProgID away from every other class that holds it.
bool ReleaseProgId(const ClassRecord& record) {
    if (record.prog_id.empty()) {
        return true;
    }
    // Reads the whole folder, because nothing maps a ProgID to its file.
    for (ClassRecord& other : ReadAll()) {
        // Ignores case as FindClass does; otherwise "Lumo.Pen" and "lumo.pen" could belong to two
        // classes and a lookup would match both. The class's own record is passed over, as
        // RegisterClass replaces it next.
        if (other.clsid != record.clsid && EqualsIgnoringAsciiCase(other.prog_id, record.prog_id)) {
            other.prog_id.clear();
            if (!WriteRecord(other)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string ClassRegistryFolder() {
    return ConfigFolder() + "/lumo/com-classes";
}

HResult RegisterClass(const ClassRecord& record) {
    // Checked before the lock and before any write, so a refused record leaves other classes'
    // ProgIDs alone.
    if (!IsValidProgId(record.prog_id) || !IsValidLibraryPath(record.library) ||
        !IsValid(record.attributes)) {
        return kInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(RegistryLock());
    // The ProgID is released first: if the second write fails, the name may be left with no class,
    // but not with two.
    if (!ReleaseProgId(record) || !WriteRecord(record)) {
        return kRegisterClassFailed;
    }
    return kOk;
}

HResult UnregisterClass(const Guid& clsid) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return RemoveFile(RecordPath(clsid).string()) ? kOk : kRegisterClassFailed;
}

std::optional<ClassRecord> FindClass(const Guid& clsid) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return ReadClass(clsid);
}

std::optional<ClassRecord> FindClass(std::string_view prog_id) {
    // Classes without a ProgID store an empty one, so an empty search would match the first of
    // them.
    if (prog_id.empty()) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (ClassRecord& record : ReadAll()) {
        if (EqualsIgnoringAsciiCase(record.prog_id, prog_id)) {
            return std::move(record);
        }
    }
    return std::nullopt;
}

HResult ImplementCategory(const Guid& clsid, const Guid& catid) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    // Read and rewritten under one hold of the lock, so another thread's change to the same record
    // is not lost.
    std::optional<ClassRecord> record = ReadClass(clsid);
    // Also the answer for a record that exists but cannot be read, as ReadClass does not tell the
    // two apart.
    if (!record) {
        return kClassNotRegistered;
    }
    auto& categories = record->categories;
    // Already marked: no duplicate line and no needless write.
    if (std::find(categories.begin(), categories.end(), catid) != categories.end()) {
        return kOk;
    }
    categories.push_back(catid);
    return WriteRecord(*record) ? kOk : kRegisterClassFailed;
}

HResult RemoveCategory(const Guid& clsid, const Guid& catid) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    std::optional<ClassRecord> record = ReadClass(clsid);
    if (!record) {
        return kOk;
    }
    auto& categories = record->categories;
    // std::remove moves the kept entries forward and returns the new end, so repeated marks of the
    // category all go. An unchanged end means there was none, and the file is left untouched.
    auto end = std::remove(categories.begin(), categories.end(), catid);
    if (end == categories.end()) {
        return kOk;
    }
    categories.erase(end, categories.end());
    return WriteRecord(*record) ? kOk : kRegisterClassFailed;
}

}  // namespace platform::com
