#include "tests/support/smb_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/paths.h"
#include "tests/support/proc_view.h"

extern char** environ;

namespace test_support {

namespace {

constexpr const char* kShare = "rec";
// Names the share's folder in its servers' environments.
constexpr const char* kFolderVariable = "LUMO_SMB_SHARE";

// The program's full path, from PATH or the system folders; empty when it is
// not installed.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// A port of loopback that nothing listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

// The program in a session of its own (so that its children go with it),
// output to log, the variables ("NAME=value") set in its environment besides
// (or instead of) this program's own, standard input from input when given
// (else nothing).
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& log,
            const std::vector<std::string>& variables, int input = -1) {
    std::vector<std::string> environment = variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string own = *variable;
        const std::string name = own.substr(0, own.find('=') + 1);  // "NAME="
        if (std::none_of(variables.begin(), variables.end(),
                         [&name](const std::string& set) { return set.starts_with(name); })) {
            environment.push_back(own);
        }
    }
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& s : strings) {
            out.push_back(s.data());
        }
        out.push_back(nullptr);
        return out;
    };
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool Exited(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// Until ready() holds (true) or the process ends or a generous guard passes.
template <class Ready>
bool AwaitReady(pid_t pid, Ready ready) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (ready()) {
            return true;
        }
        if (Exited(pid)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Ends the session's processes: asked first, then made to.
void EndSession(pid_t leader) {
    kill(-leader, SIGTERM);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Exited(leader) && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-leader, SIGKILL);
    waitpid(leader, nullptr, 0);
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    return chmod(path.c_str(), mode) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Tail(const std::string& log) {
    const std::string text = ReadText(log);
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// 32 random hexadecimal digits; empty when the system gives no randomness.
std::string NewPassword() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return std::string();
    }
    std::string text;
    for (const unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The share's watchdog (smb_share_watchdog.cc) for the share's folder, which
// ends the share when input ends; the reading end of a pipe that ends when it
// has, or -1 when it did not start.
int SpawnWatchdog(const std::string& folder, int input) {
    int done[2];
    if (pipe2(done, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, done[1], 1);
    const char* argv[] = {LUMO_SMB_SHARE_WATCHDOG, folder.c_str(), nullptr};
    pid_t pid = -1;
    int status = 0;
    // It leaves at once, to go on outside this process's tree.
    const bool started =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(done[1]);
    if (!started) {
        close(done[0]);
        return -1;
    }
    return done[0];
}

void AwaitWatchdog(int done) {
    char buffer[64];
    for (;;) {
        const ssize_t got = read(done, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
    }
    close(done);
}

// The process's record line (proc_view.h).
std::string RecordOf(pid_t pid) {
    return std::to_string(pid) + " " + StartTime(pid) + "\n";
}

// Whether the share in the folder is one of this user's whose program has
// ended (its owner record names a process that no longer runs).
bool Abandoned(const std::filesystem::path& folder) {
    struct stat status {};
    const std::vector<ProcessRecord> owner = ParseRecords(ReadText(folder / "owner"));
    return folder.filename().string().starts_with("smb-") && lstat(folder.c_str(), &status) == 0 &&
           status.st_uid == geteuid() && owner.size() == 1 &&
           StartTime(owner[0].pid) != owner[0].start;
}

// The folders of the shares that left a mount (its parent) or a server
// running (its environment names it).
std::set<std::filesystem::path> FoldersLeft() {
    std::set<std::filesystem::path> folders;
    for (const std::string& point : MountPoints("fuse.smbnetfs")) {
        const std::filesystem::path mount(point);
        if (mount.filename() == "mnt") {
            folders.insert(mount.parent_path());
        }
    }
    for (const std::string& folder : EnvironmentValues(kFolderVariable)) {
        folders.insert(folder);
    }
    return folders;
}

// A share whose program and watchdog were both killed stays mounted (dead,
// once its smbnetfs is gone too), or has lost its mount but not its servers
// (where the watchdog was killed between the two): ended here, folder and
// all.
void EndAbandonedShares() {
    for (const std::filesystem::path& folder : FoldersLeft()) {
        if (!Abandoned(folder)) {
            continue;
        }
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int done = SpawnWatchdog(folder, nothing);
        close(nothing);
        if (done >= 0) {
            AwaitWatchdog(done);
        }
    }
}

}  // namespace

SmbShare::SmbShare() {
    if (!Start() && missing_.empty() && failed_.empty()) {
        failed_ = "the share could not be set up";
    }
}

SmbShare::~SmbShare() {
    Stop();
}

bool SmbShare::Start() {
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        missing_ = std::string("no FUSE here (/dev/fuse: ") + std::strerror(errno) +
                   "): the tests on a network share are skipped";
        return false;
    }
    close(fuse);
    for (const char* program : {"smbd", "pdbedit", "smbnetfs"}) {
        if (FindProgram(program).empty()) {
            missing_ = std::string(program) +
                       " is not installed (scripts/install-deps installs it): the tests on a "
                       "network share are skipped";
            return false;
        }
    }
    EndAbandonedShares();
    std::string pattern = platform::TempFolder() + "/smb-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        failed_ = "no folder for the share in " + platform::TempFolder();
        return false;
    }
    root_ = pattern;
    WriteText(root_ + "/owner", RecordOf(getpid()), 0644);
    if (!StartWatchdog()) {
        return false;
    }
    for (const char* folder : {"served", "private", "lock", "state", "cache", "pid", "log", "home",
                               "home/.smb", "mnt"}) {
        mkdir((root_ + "/" + folder).c_str(), 0700);
    }
    chmod(served().c_str(), 0777);
    mount_ = root_ + "/mnt";
    return StartServer() && Mount();
}

bool SmbShare::StartWatchdog() {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        failed_ = std::string("no pipe for the share's watchdog: ") + std::strerror(errno);
        return false;
    }
    watchdog_done_ = SpawnWatchdog(root_, input[0]);
    close(input[0]);
    watchdog_ = input[1];
    if (watchdog_done_ < 0) {
        failed_ = std::string("the share's watchdog did not start: ") + LUMO_SMB_SHARE_WATCHDOG;
        return false;
    }
    return true;
}

bool SmbShare::StartServer() {
    const passwd* user = getpwuid(geteuid());
    password_ = NewPassword();
    if (user == nullptr || password_.empty()) {
        failed_ = "no user name or no password for the share";
        return false;
    }
    user_ = user->pw_name;
    const std::string file = root_ + "/smb.conf";
    WriteText(file, ServerConfiguration(), 0644);
    if (!AddUser(file)) {
        return false;
    }
    const std::string log = root_ + "/log/smbd.out";
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        server_ = SpawnServer(
            {FindProgram("smbd"), "--foreground", "--no-process-group", "--configfile=" + file,
             "--option=smb ports=" + std::to_string(port_), "--debug-stdout"},
            log, {});
        if (server_ > 0 && AwaitReady(server_, [this] { return Accepts(port_); })) {
            return true;
        }
        if (server_ > 0) {
            EndSession(server_);
            server_ = -1;
        }
    }
    failed_ = "smbd did not serve: " + Tail(log);
    return false;
}

pid_t SmbShare::SpawnServer(const std::vector<std::string>& arguments, const std::string& log,
                            std::vector<std::string> variables) {
    variables.push_back(std::string(kFolderVariable) + "=" + root_);
    const pid_t pid = Spawn(arguments, log, variables);
    if (pid > 0) {
        std::ofstream(root_ + "/servers", std::ios::app) << RecordOf(pid);
    }
    return pid;
}

std::string SmbShare::ServerConfiguration() const {
    std::string conf = "[global]\n";
    conf += "server role = standalone server\n";
    conf += "interfaces = 127.0.0.1\nbind interfaces only = yes\ndisable netbios = yes\n";
    for (const auto& [setting, folder] : {std::pair{"private dir", "private"},
                                          {"lock directory", "lock"},
                                          {"state directory", "state"},
                                          {"cache directory", "cache"},
                                          {"pid directory", "pid"}}) {
        conf += std::string(setting) + " = " + root_ + "/" + folder + "\n";
    }
    conf += "ncalrpc dir = " + root_ + "/lock/ncalrpc\n";
    conf += "log file = " + root_ + "/log/smbd.log\n";
    conf += "load printers = no\nprinting = bsd\nprintcap name = /dev/null\n";
    conf += "disable spoolss = yes\nserver min protocol = SMB3\n";
    // No RPC helpers (started on demand by smbd, in sessions of their own):
    // the servers are smbd and the children in its session, which the share
    // records.
    conf += "rpc start on demand helpers = no\n";
    // Only the user who runs the tests, by the password made for this share.
    conf += "passdb backend = tdbsam\nmap to guest = Never\nrestrict anonymous = 2\n";
    conf += std::string("[") + kShare + "]\npath = " + served() +
            "\nread only = no\nvalid users = " + user_ + "\n";
    return conf;
}

// The user, with the password, in the server's own password database.
bool SmbShare::AddUser(const std::string& conf) {
    const std::string log = root_ + "/log/pdbedit.out";
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        failed_ = std::string("no pipe for pdbedit: ") + std::strerror(errno);
        return false;
    }
    const pid_t pdbedit = Spawn({FindProgram("pdbedit"), "--configfile=" + conf, "--create",
                                 "--user=" + user_, "--password-from-stdin"},
                                log, {}, input[0]);
    close(input[0]);
    const std::string twice = password_ + "\n" + password_ + "\n";
    const bool written =
        write(input[1], twice.data(), twice.size()) == static_cast<ssize_t>(twice.size());
    close(input[1]);
    int status = -1;
    if (pdbedit > 0 && waitpid(pdbedit, &status, 0) == pdbedit && written && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
        return true;
    }
    failed_ = "pdbedit did not add " + user_ + ": " + Tail(log);
    return false;
}

bool SmbShare::Mount() {
    const std::string home = root_ + "/home";
    WriteText(home + "/.smb/smb.conf", "[global]\nclient min protocol = SMB3\n", 0644);
    const std::string conf = home + "/.smb/smbnetfs.conf";
    WriteText(conf, "auth \"" + user_ + "\" \"" + password_ + "\"\nsmb_query_browsers false\n",
              0600);
    const std::string log = root_ + "/log/smbnetfs.out";
    client_ = SpawnServer(
        {FindProgram("smbnetfs"), mount_, "-f", "-o",
         "config=" + conf + ",smb_query_browsers=false,log_file=" + root_ + "/log/smbnetfs.log"},
        log, {"HOME=" + home});
    path_ = mount_ + "/127.0.0.1:" + std::to_string(port_) + "/" + kShare;
    if (client_ > 0 && AwaitReady(client_, [this] { return IsFolder(path_); })) {
        return true;
    }
    failed_ = "smbnetfs did not mount the share (FUSE needs root or fusermount): " + Tail(log) +
              Tail(root_ + "/log/smbnetfs.log");
    path_.clear();
    return false;
}

// The watchdog ends the share; the servers are this process's children, to be
// reaped here (and made to end, where the watchdog could not).
void SmbShare::Stop() {
    if (watchdog_ >= 0) {
        close(watchdog_);
        watchdog_ = -1;
    }
    if (watchdog_done_ >= 0) {
        AwaitWatchdog(watchdog_done_);
        watchdog_done_ = -1;
    } else if (!root_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    for (pid_t* child : {&client_, &server_}) {
        if (*child > 0 && !Exited(*child)) {
            EndSession(*child);
        }
        *child = -1;
    }
    root_.clear();
}

}  // namespace test_support
