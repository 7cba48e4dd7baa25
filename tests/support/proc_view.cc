#include "tests/support/proc_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// A mount point as /proc/self/mountinfo writes it, octal escapes undone.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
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
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid()) {
            continue;
        }
        if (CommandLine(pid).find(text) != std::string::npos && Running(StatFields(pid))) {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

std::string CommandLine(pid_t pid) {
    return ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
}

std::string StartTime(pid_t pid) {
    // Field 22 of stat; the fields here start at field 3.
    const std::vector<std::string> fields = StatFields(pid);
    return Running(fields) && fields.size() > 19 ? fields[19] : std::string();
}

std::vector<std::string> MountPoints(const std::string& type) {
    std::vector<std::string> points;
    std::istringstream mounts(ReadAll("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        // "id parent major:minor root point options [tags...] - type source options"
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        if (fields >> field && field == type) {
            points.push_back(Unescape(point));
        }
    }
    return points;
}

}  // namespace test_support
