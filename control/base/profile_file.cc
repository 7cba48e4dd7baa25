#include "control/base/profile_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "control/base/control_log.h"
#include "platform/base/files.h"

namespace profile {
namespace {

// The lock of the writes of one file: another file's write, which may wait
// on another file system, holds none of its writers.
std::mutex& WriteLock(const std::string& path) {
    static std::mutex files_lock;
    static std::map<std::string, std::unique_ptr<std::mutex>>* const files =
        new std::map<std::string, std::unique_ptr<std::mutex>>;  // used at any exit
    std::lock_guard<std::mutex> hold(files_lock);
    std::unique_ptr<std::mutex>& lock = (*files)[path];
    if (!lock) {
        lock = std::make_unique<std::mutex>();
    }
    return *lock;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The lines of the file without their line ends; empty when it is missing.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    if (!lines.empty() && lines.front().starts_with("\xEF\xBB\xBF")) {
        lines.front().erase(0, 3);
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    return Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> EntryOf(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || SectionOf(line)) {
        return std::nullopt;
    }
    return Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Index of the section's line, or lines.size().
size_t FindSection(const std::vector<std::string>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (name && SameName(*name, Trim(section))) {
            return i;
        }
    }
    return lines.size();
}

// One past the section's last line.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
    size_t end = header + 1;
    while (end < lines.size() && !SectionOf(lines[end])) {
        ++end;
    }
    return end;
}

// Sets the key's line, as WriteString says.
void SetValue(std::vector<std::string>* lines, const Setting& setting) {
    const std::string line = std::string(Trim(setting.key)) + "=" + setting.value;
    const size_t header = FindSection(*lines, setting.section);
    if (header == lines->size()) {
        lines->push_back(std::string("[").append(Trim(setting.section)).append("]"));
        lines->push_back(line);
        return;
    }
    const size_t end = SectionEnd(*lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        const auto entry = EntryOf((*lines)[i]);
        if (entry && SameName(entry->key, Trim(setting.key))) {
            (*lines)[i] = std::string(entry->key) + "=" + setting.value;
            return;
        }
    }
    size_t insert = end;
    while (insert > header + 1 && Trim((*lines)[insert - 1]).empty()) {
        --insert;  // keep the blank lines between sections after the new key
    }
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(insert), line);
}

// Written beside the file and renamed over it, so that the file is whole
// before and after, also when the process ends in between. A share may take
// the file away before it refuses the rename: the copy then holds all there
// is, and stays. 0, or the errno of the step that failed.
int WriteBesideAndRename(const std::string& path, const std::string& text,
                         platform::BusyWait wait) {
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        return errno;
    }
    errno = EIO;  // for a short write that sets none
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int error = written ? 0 : errno;
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        platform::RemoveFile(temp);
        return error;
    }
    if (platform::RenameFile(temp, path, wait)) {
        return 0;
    }
    error = errno;
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
        platform::RemoveFile(temp);
    }
    return error;
}

// Replaces the file by the lines; 0, or the errno of the step that failed.
int ReplaceFile(const std::string& path, const std::vector<std::string>& lines,
                platform::BusyWait wait) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return WriteBesideAndRename(path, text, wait);
}

}  // namespace

std::optional<std::string> ReadString(const std::string& path, std::string_view section,
                                      std::string_view key) {
    const std::vector<std::string> lines = ReadLines(path);
    const size_t header = FindSection(lines, section);
    if (header == lines.size()) {
        return std::nullopt;
    }
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        const auto entry = EntryOf(lines[i]);
        if (entry && SameName(entry->key, Trim(key))) {
            return std::string(Unquote(entry->value));
        }
    }
    return std::nullopt;
}

std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view fallback) {
    return ReadString(path, section, key).value_or(std::string(fallback));
}

int GetInt(const std::string& path, std::string_view section, std::string_view key, int fallback) {
    const auto text = ReadString(path, section, key);
    if (!text) {
        return fallback;
    }
    errno = 0;
    const long value = std::strtol(text->c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        return value < 0 ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(value);
}

// A failure is said in the log, since the file then keeps its old value. A
// text written back has no pace to keep: a share that another program keeps
// busy gets a while.
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    const Setting setting{section, key, std::string(value)};
    const int error = WriteStrings(path, std::span(&setting, 1), platform::BusyWait::kLong);
    if (error != 0) {
        control_log::Write("Save %s failed: %s", path.c_str(),
                           std::generic_category().message(error).c_str());
    }
    return error == 0;
}

int WriteStrings(const std::string& path, std::span<const Setting> settings,
                 platform::BusyWait wait) {
    std::lock_guard<std::mutex> hold(WriteLock(path));
    std::vector<std::string> lines = ReadLines(path);
    for (const Setting& setting : settings) {
        SetValue(&lines, setting);
    }
    return ReplaceFile(path, lines, wait);
}

}  // namespace profile
