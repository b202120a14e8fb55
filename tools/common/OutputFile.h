// Where a tool writes an output file, chosen by what the path names:
//   a regular file, or a   written to a temporary in the file's folder that
//   path not there yet     is renamed onto it once complete, so that a failed
//                          or interrupted run leaves the old file or nothing;
//   a symbolic link        the same for the file the link leads to (followed
//                          to the end, also when that file is not there yet),
//                          so the link stays a link;
//   a character device or  written straight into it (no temporary, no
//   a FIFO                 rename), so /dev/null stays a device and a FIFO's
//                          reader gets the whole file; a terminal is refused;
//   standard output        (resolveStandardOutput) written straight into;
//                          refused when it is a terminal.
// Directories, block devices and sockets are refused, and so is any input
// of the run (refuseInput), before anything is written.
//
// The temporary is unnamed where the file system allows it (O_TMPFILE): a
// killed process leaves nothing. At commit it is linked under its final
// name when that name is free, or else under NAME.partial-XXXXXX and
// renamed onto NAME: a SIGKILL between that link and the rename leaves the
// .partial- file. Where the file system has no unnamed files, the temporary
// is NAME.partial-XXXXXX from the start and a SIGKILL while it is written
// leaves it. A new file gets mode 0666 less the umask (and the folder's
// default ACL). A replaced file's permission bits (read, write, execute for
// owner, group and others; not set-user-ID, set-group-ID or sticky) are
// kept, and its owner and group as far as this user may set them; extended
// attributes and ACLs are not. A replaced file with more than one hard link
// is replaced under this name only: its other names keep the old contents.
//
// On Windows (OutputFileWin32.cpp) the same rules hold with the system's own
// calls: paths are taken in the ANSI code page, as the C runtime's fopen and
// the program's arguments take them. The output and the inputs are compared
// by volume serial number and file index (GetFileInformationByHandle), so
// also through hard links. A file, or the file a symbolic link leads to
// (its final path as the system gives it), is written to NAME.partial-XXXXXX
// in its folder from the start (there are no unnamed files; Temporary is not
// consulted): a process ended by TerminateProcess while writing leaves it.
// At commit ReplaceFileW puts it in place of a file that is there, which
// keeps that file's attributes and security descriptor, and MoveFileExW in
// place of a name that is free; a read-only file is not replaced (code 1).
// A device name (NUL, COM1, \\.\NAME) or a named pipe (\\.\pipe\NAME) is
// written straight into; the console (CON, CONOUT$, or a device that turns
// out to be a console when opened) is refused as a terminal is. Standard
// output is written with its handle, so the C runtime's text mode never
// touches the bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvel {

// An error and the exit code it gives: 1 for input/output errors, 2 for an
// output the tool will not write to (a terminal, a folder, an input).
struct OutputError {
    int code = 0;
    std::string message;
};

class OutputFile {
public:
    enum class Kind { StandardOutput, ReplacedFile, Stream };
    // Named makes the temporary NAME.partial-XXXXXX from the start, as on a
    // file system without unnamed files.
    enum class Temporary { Unnamed, Named };

    // `contents` names what is written, for the refusal of a terminal
    // ("a WAV file").
    explicit OutputFile(std::string contents, Temporary temporary = Temporary::Unnamed);

    // Decides how `path` is written; opens nothing but the folder of a file
    // to replace or create, which must be there.
    bool resolve(const std::string& path, OutputError& error);
    bool resolveStandardOutput(OutputError& error);
    // Code 2 when the output, as resolved, is the file at `inputPath` (the
    // same device and inode, so also through symbolic and hard links);
    // `role` names the input in the message ("the score"). An input that
    // cannot be examined is not refused: reading it fails on its own.
    bool refuseInput(const std::string& inputPath, const std::string& role, OutputError& error) const;
    bool refuseStandardInput(const std::string& role, OutputError& error) const;
    // Creates the temporary, or opens the device or FIFO for writing (a
    // FIFO waits here for its reader; a signal ends the wait with EINTR).
    bool open(OutputError& error);
    // Writes all of `data`; a signal ends a write into a stream (EINTR).
    bool write(const void* data, size_t size, OutputError& error);
    // A file (ReplacedFile) can be written at any offset of its temporary,
    // for encoders that go back to fill in a header; a stream cannot.
    bool seekable() const { return kind_ == Kind::ReplacedFile; }
    // Writes all of `data` at `offset` of the temporary (seekable() only),
    // leaving the end of what write() appends where it was.
    bool writeAt(unsigned long long offset, const void* data, size_t size, OutputError& error);
    // Closes; puts the temporary in place of the file it replaces.
    bool commit(OutputError& error);
    // The output's name in messages: the path as given, or "standard output".
    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes what is still open and removes an uncommitted temporary.
    ~OutputFile();

private:
    std::string contents_;
    Temporary temporary_;
    Kind kind_ = Kind::StandardOutput;
    std::string name_;       // the path as given, or "standard output"
#if defined(_WIN32)
    // A file's identity: the volume's serial number and the file's index on it.
    struct Identity {
        unsigned long volume = 0;
        unsigned long long index = 0;
    };
    bool refuse(const Identity& input, const std::string& inputName, const std::string& role,
                OutputError& error) const;
    void abandon();

    std::wstring target_;    // Stream: the path to open; ReplacedFile: the file's path
    std::wstring partial_;   // the NAME.partial-XXXXXX made beside it, until it is moved into place
    bool exists_ = false;    // the output was there at resolve()
    Identity identity_;      // ... with this identity
    void* handle_ = nullptr; // the open output (a HANDLE); not closed for standard output
#else
    bool refuse(dev_t device, ino_t inode, const std::string& input, const std::string& role,
                OutputError& error) const;
    bool openTemporary(OutputError& error);
    bool linkUnnamed(const std::string& as);
    void abandon();

    std::string target_;     // Stream: the path to open
    std::string base_;       // ReplacedFile: the file's name in its folder
    int folder_ = -1;        // ReplacedFile: the folder, as O_PATH
    bool exists_ = false;    // the output was there at resolve()
    dev_t device_ = 0;       // ... with this device and inode
    ino_t inode_ = 0;
    mode_t mode_ = 0;        // ... and this mode
    uid_t owner_ = 0;
    gid_t group_ = 0;
    int fd_ = -1;
    bool unnamed_ = false;   // fd_ is an O_TMPFILE file
    std::string partial_;    // a NAME.partial-XXXXXX made in the folder, until renamed
#endif
};

}  // namespace orvel
