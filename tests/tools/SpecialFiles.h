// Special files for the output tests: a private character device node, a
// pseudo-terminal, the names in a folder, and a tool started in the
// background that a test can signal once it waits where the test wants it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

// A character device node to write into, with the device numbers of
// `systemNode`: a private node made in `folder` when this process may make
// one; the system's node itself only when this process cannot write the
// folder that holds it, so that even a writer that replaced its output
// could not replace the system's node. Empty when neither is safe.
inline std::string deviceLike(const char* systemNode, const std::filesystem::path& folder) {
    struct stat st;
    if (stat(systemNode, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    const std::string node = (folder / std::filesystem::path(systemNode).filename()).string();
    if (mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) {
        const int fd = open(node.c_str(), O_WRONLY);  // a folder on a nodev mount refuses this
        if (fd >= 0) {
            close(fd);
            return node;
        }
        unlink(node.c_str());
    }
    if (access(std::filesystem::path(systemNode).parent_path().c_str(), W_OK) != 0) return systemNode;
    return "";
}

// A pseudo-terminal whose other end the test holds, to see that nothing
// reached it.
struct PseudoTerminal {
    int master = -1;
    std::string terminal;  // the path a program is given

    // False when the system gives none.
    bool open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) return false;
        terminal = ptsname(master);
        const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        const bool isTerminal = isatty(slave);
        close(slave);
        return isTerminal;
    }
    bool nothingArrived() const {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char byte;
        return ::read(master, &byte, 1) < 1;
    }
    ~PseudoTerminal() {
        if (master >= 0) close(master);
    }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every name under `folder`, as paths relative to it, sorted.
inline std::vector<std::string> namesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program run in the background with its output and errors in files.
struct BackgroundRun {
    pid_t pid = -1;

    // Starts `program` with `args`; standard input is /dev/null.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& out,
               const std::string& err) {
        pid = fork();
        if (pid != 0) return pid > 0;
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(125);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    // Waits until `ready` holds for the program's process (looked at every
    // few milliseconds); false when it ended first or never got there.
    bool waitUntil(const std::function<bool(pid_t)>& ready) const {
        for (int i = 0; i < 6000; ++i) {
            if (ready(pid)) return true;
            if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The exit code, or -1 when a signal ended it.
    int finish() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -2;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~BackgroundRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// True while the process waits in open() for a FIFO's reader.
inline bool waitsForFifoReader(pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner";
}

// True once the process holds a file open in `folder` other than `except`:
// an output's temporary.
inline bool holdsFileIn(pid_t pid, const std::filesystem::path& folder, const std::vector<std::string>& except) {
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (ec || target.rfind(folder.string() + "/", 0) != 0) continue;
        if (std::find(except.begin(), except.end(), target) == except.end()) return true;
    }
    return false;
}

}  // namespace orvel::testing
