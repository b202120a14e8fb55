// Where orvel-render writes, chosen by what the output path names:
//   -                      standard output; refused when it is a terminal;
//   a regular file, or a   written to a temporary file beside it
//   path not there yet     (NAME.partial-XXXXXX) that is renamed onto it once
//                          complete, so that a failed run leaves the old file
//                          or nothing;
//   a symbolic link        the same for the file the link leads to (followed
//                          to the end, also when that file is not there yet),
//                          so the link stays a link;
//   a character device or  written straight into it (no temporary, no
//   a FIFO                 rename), so /dev/null stays a device and a FIFO's
//                          reader gets the whole file; a terminal is refused.
// Directories, block devices and sockets are refused.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace orvel {

// An error and the exit code it gives: 1 for input/output errors, 2 for an
// output the renderer will not write to (a terminal, the song file itself).
struct OutputError {
    int code = 0;
    std::string message;
};

class RenderOutput {
public:
    enum class Kind { StandardOutput, ReplacedFile, Stream };

    // Decides how `path` is written, without opening or creating anything.
    bool resolve(const std::string& path, OutputError& error);
    // True when the output, as resolved, is the file with this device and
    // inode (a file that the output would replace or write into).
    bool isFile(dev_t device, ino_t inode) const;
    // Opens the resolved output: creates the temporary, or opens the device
    // or FIFO for writing (a FIFO waits here for its reader).
    bool open(OutputError& error);
    bool write(const void* data, size_t size) { return std::fwrite(data, 1, size, file_) == size; }
    // Flushes and closes; renames the temporary onto the file it replaces.
    bool commit(OutputError& error);
    // The output's name in messages.
    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }

    RenderOutput() = default;
    RenderOutput(const RenderOutput&) = delete;
    RenderOutput& operator=(const RenderOutput&) = delete;
    // Closes what is still open and removes an uncommitted temporary.
    ~RenderOutput();

private:
    Kind kind_ = Kind::StandardOutput;
    std::string name_;       // the path as given, or "standard output"
    std::string target_;     // ReplacedFile: the file to replace; Stream: the path to open
    std::string temporary_;  // ReplacedFile, once open
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace orvel
