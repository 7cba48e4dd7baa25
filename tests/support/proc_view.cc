/*
 * Reads /proc afresh on each call and turns its text into process ids, start times, environment
 * values and mount points. The scans walk the numeric folders of /proc and read each process's
 * files as they go, so a process may end between the listing and a read, or between two reads.
 * That case shows up as empty text, which the parsers turn into empty fields and the scans pass
 * over. No state is kept between calls.
 */
#include "tests/support/proc_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace test_support {

namespace {

// The whole file; empty, or cut, where it cannot be read (a process that
// ends meanwhile takes its files along).
std::string ReadAll(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // Zero is the end of the file, and errno counts only after a negative result. An error
            // other than EINTR keeps what was read before it.
            break;
        }
    }
    close(fd);
    return text;
}

// The fields of /proc/<pid>/stat after the command name, from the state on;
// empty when the process is gone.
std::vector<std::string> StatFields(pid_t pid) {
    const std::string text = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may itself hold spaces or ')', so only the last ')' ends
    // it: "7 (a) b) S 1" leaves "S 1".
    const size_t name_end = text.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos) {
        return fields;
    }
    std::istringstream rest(text.substr(name_end + 1));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

bool Running(const std::vector<std::string>& fields) {
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

// The start time among the fields of stat (field 22; these start at field
// 3); empty where the process is not running.
std::string StartTimeOf(const std::vector<std::string>& fields) {
    // Field 22 is at index 22 - 3 = 19, so at least 20 fields are needed.
    return Running(fields) && fields.size() > 19 ? fields[19] : std::string();
}

// Calls visit with the id of every process but this one.
template <class Visit>
void ForEachProcess(Visit visit) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        // atoi gives 0 for names that don't start with a number, such as "self" or "..", and the
        // test for pid > 0 drops them.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && pid != getpid()) {
            visit(pid);
        }
    }
    closedir(proc);
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A mount point as /proc/self/mountinfo writes it, octal escapes undone.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, else it is copied as it is. In "a\040b"
        // octal 040 is 32, a space, giving "a b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<pid_t> ProcessesNaming(const std::string& text) {
    std::vector<pid_t> found;
    ForEachProcess([&](pid_t pid) {
        // The NULs between arguments stay in the line, so a text that spans two arguments with a
        // space does not match.
        if (CommandLine(pid).find(text) != std::string::npos && Running(StatFields(pid))) {
            found.push_back(pid);
        }
    });
    return found;
}

std::string CommandLine(pid_t pid) {
    return ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
}

std::string StartTime(pid_t pid) {
    return StartTimeOf(StatFields(pid));
}

std::vector<std::string> MountPoints(const std::string& type) {
    std::vector<std::string> points;
    std::istringstream mounts(ReadAll("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        // "id parent major:minor root point options [tags...] - type source options"
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        fields >> id >> parent >> device >> root >> point;
        // The number of tags varies, so the type is found by the "-" before it. A line without one
        // leaves the stream failed, and the next read refuses it.
        while (fields >> field && field != "-") {
        }
        if (fields >> field && field == type) {
            points.push_back(Unescape(point));
        }
    }
    return points;
}

std::vector<ProcessRecord> ParseRecords(const std::string& text) {
    std::vector<ProcessRecord> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        long pid = 0;
        std::string start, more;
        // Exactly two fields: "12 345" is a record, "12" and "12 345 6" are not. The upper bound
        // keeps the cast to pid_t from changing the number.
        if (fields >> pid >> start && !(fields >> more) && pid > 0 && pid <= INT_MAX &&
            IsNumber(start)) {
            records.push_back({static_cast<pid_t>(pid), start});
        }
    }
    return records;
}

std::vector<ProcessRecord> SessionMembers(pid_t session) {
    std::vector<ProcessRecord> members;
    const std::string id = std::to_string(session);
    ForEachProcess([&](pid_t pid) {
        // Field 6 of stat.
        const std::vector<std::string> fields = StatFields(pid);
        const std::string start = StartTimeOf(fields);
        // Index 6 - 3 = 3 is safe because a start time implies 20 fields. Both values come from
        // one read, so they can't mix two processes that had the same id in turn.
        if (!start.empty() && fields[3] == id) {
            members.push_back({pid, start});
        }
    });
    return members;
}

std::vector<std::string> EnvironmentValues(const std::string& name) {
    std::vector<std::string> values;
    const std::string prefix = name + "=";
    ForEachProcess([&](pid_t pid) {
        std::istringstream variables(ReadAll("/proc/" + std::to_string(pid) + "/environ"));
        for (std::string variable; std::getline(variables, variable, '\0');) {
            // The "=" in the prefix keeps a longer name that begins alike from matching. Processes
            // with the same value each add it, so values may repeat.
            if (variable.starts_with(prefix) && Running(StatFields(pid))) {
                values.push_back(variable.substr(prefix.size()));
            }
        }
    });
    return values;
}

}  // namespace test_support
