// The output rules of OutputFile.h with the Win32 calls: a temporary in the
// target's folder moved into place by ReplaceFileW or MoveFileExW, and
// inputs compared with the output by GetFileInformationByHandle.
#include "tools/common/OutputFile.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <utility>

namespace orvel {

namespace {

bool fail(OutputError& error, int code, const std::string& message) {
    error.code = code;
    error.message = message;
    return false;
}

std::string systemError(DWORD code = GetLastError()) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' '))
        message.pop_back();
    return message;
}

// The program's arguments and fopen take paths in the ANSI code page: the
// same bytes name the same file here.
std::wstring widePath(const std::string& path) {
    if (path.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return wide;
}

std::string narrowPath(const std::wstring& path) {
    if (path.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The device name of a path's last part (upper case), or empty.
std::wstring deviceName(const std::wstring& path) {
    size_t start = path.size();
    while (start > 0 && !isSeparator(path[start - 1]) && path[start - 1] != L':') --start;
    std::wstring name = path.substr(start, path.find(L'.', start) - start);
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    return name;
}

// The console's names: refused by name, since a process without a console
// cannot even open them.
bool namesConsole(const std::wstring& path) {
    const std::wstring name = deviceName(path);
    return name == L"CON" || name == L"CONIN$" || name == L"CONOUT$";
}

// The device names that every folder holds (NUL, COM1...), with or without
// an extension, and paths into the device namespace (\\.\NAME, named pipes
// among them): written straight into.
bool namesDevice(const std::wstring& path) {
    if (path.size() > 4 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] == L'.' && isSeparator(path[3]))
        return true;
    const std::wstring name = deviceName(path);
    for (const wchar_t* device : {L"NUL", L"AUX", L"PRN"})
        if (name == device) return true;
    if (name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
        name[3] >= L'1' && name[3] <= L'9')
        return true;
    return false;
}

bool identityOf(HANDLE handle, unsigned long& volume, unsigned long long& index, DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (attributes) *attributes = info.dwFileAttributes;
    return true;
}

// Opens `path` to examine it only (no reading or writing, every sharing
// mode, folders too), following symbolic links.
HANDLE openToExamine(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of an open file, symbolic links resolved, without the
// \\?\ prefix where the path is a plain drive path; empty when unknown.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n + 1);
    }
    if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
    return path;
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

// NAME.partial-XXXXXX with six letters or digits: the process, the clock
// and a counter, so that two writers in one folder rarely clash (and retry
// when they do).
std::wstring partialName(const std::wstring& path) {
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint32_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t mix = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
                   (static_cast<uint64_t>(GetCurrentProcessId()) << 20) ^ (++counter * 0xBF58476D1CE4E5B9ull);
    std::wstring name = path + L".partial-";
    for (int i = 0; i < 6; ++i) {
        mix ^= mix >> 29;
        mix *= 0x94D049BB133111EBull;
        name += kLetters[(mix >> 32) % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
    return name;
}

constexpr int kNameAttempts = 100;

}  // namespace

OutputFile::OutputFile(std::string contents, Temporary temporary)
    : contents_(std::move(contents)), temporary_(temporary) {}

bool OutputFile::resolveStandardOutput(OutputError& error) {
    kind_ = Kind::StandardOutput;
    name_ = "standard output";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return fail(error, 1, "there is no standard output to write " + contents_ + " into");
    if (isConsole(out))
        return fail(error, 2,
                    "standard output is a terminal: will not write " + contents_ +
                        " to a terminal; redirect it to a file or a program (> FILE, | PROGRAM) or give an "
                        "output file name");
    exists_ = identityOf(out, identity_.volume, identity_.index);
    return true;
}

bool OutputFile::resolve(const std::string& path, OutputError& error) {
    name_ = path;
    if (path.empty()) return fail(error, 2, "the output's name is empty; give a file name");
    const std::wstring wide = widePath(path);
    if (namesConsole(wide))
        return fail(error, 2, path + " is a terminal: will not write " + contents_ +
                                  " to a terminal; give an output file name");
    if (namesDevice(wide)) {
        kind_ = Kind::Stream;
        target_ = wide;
        return true;
    }
    kind_ = Kind::ReplacedFile;
    HANDLE handle = openToExamine(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            return fail(error, 1, path + ": cannot examine the output: " + systemError(code));
        exists_ = false;  // not there yet: made at commit()
        target_ = wide;
    } else {
        DWORD attributes = 0;
        exists_ = identityOf(handle, identity_.volume, identity_.index, &attributes);
        const DWORD type = GetFileType(handle);
        const std::wstring resolved = finalPath(handle);
        CloseHandle(handle);
        if (!exists_) return fail(error, 1, path + ": cannot examine the output: " + systemError());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(error, 2, path + ": the output is a directory; give a file name");
        if (type != FILE_TYPE_DISK)
            return fail(error, 2, path + ": the output is neither a file, a device nor a pipe; give a file name");
        // A symbolic link's file is replaced where it is, and the link stays.
        target_ = resolved.empty() ? wide : resolved;
    }
    // The file's name and its folder, which must be there.
    size_t slash = target_.size();
    while (slash > 0 && !isSeparator(target_[slash - 1]) && target_[slash - 1] != L':') --slash;
    const std::wstring base = target_.substr(slash);
    if (base.empty() || base == L"." || base == L"..")
        return fail(error, 2, path + ": the output names a directory; give a file name");
    const std::wstring folder = slash == 0 ? L"." : target_.substr(0, slash);
    const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        return fail(error, 1, path + ": cannot create the output in " + narrowPath(folder) + ": " + systemError());
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(error, 1, path + ": cannot create the output in " + narrowPath(folder) + ": not a directory");
    return true;
}

bool OutputFile::refuse(const Identity& input, const std::string& inputName, const std::string& role,
                        OutputError& error) const {
    if (exists_ && input.volume == identity_.volume && input.index == identity_.index)
        return fail(error, 2,
                    inputName + ": " + role + " is also the output (" + name_ + "); give another output file");
    return true;
}

bool OutputFile::refuseInput(const std::string& inputPath, const std::string& role, OutputError& error) const {
    HANDLE handle = openToExamine(widePath(inputPath));
    if (handle == INVALID_HANDLE_VALUE) return true;
    Identity input;
    const bool known = identityOf(handle, input.volume, input.index);
    CloseHandle(handle);
    return !known || refuse(input, inputPath, role, error);
}

bool OutputFile::refuseStandardInput(const std::string& role, OutputError& error) const {
    Identity input;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || !identityOf(in, input.volume, input.index)) return true;
    return refuse(input, "standard input", role, error);
}

bool OutputFile::open(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
        return true;
    }
    if (kind_ == Kind::Stream) {
        HANDLE handle = CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return fail(error, 1, name_ + ": cannot open the output: " + systemError());
        handle_ = handle;
        if (isConsole(handle)) {
            abandon();
            return fail(error, 2, name_ + " is a terminal: will not write " + contents_ +
                                      " to a terminal; give an output file name");
        }
        const DWORD type = GetFileType(handle);
        if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
            abandon();
            return fail(error, 2, name_ + ": the output is neither a file, a device nor a pipe; give a file name");
        }
        return true;
    }
    // A name of its own beside the file, made only if free (CREATE_NEW).
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring name = partialName(target_);
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            partial_ = name;
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return fail(error, 1, name_ + ": cannot create the output: " + systemError(code));
    }
    return fail(error, 1, name_ + ": cannot create the output: no free temporary name beside it");
}

bool OutputFile::write(const void* data, size_t size, OutputError& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr))
            return fail(error, 1, name_ + ": cannot write the output: " + systemError());
        p += written;
        size -= written;
    }
    return true;
}

bool OutputFile::commit(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        handle_ = nullptr;
        return true;
    }
    const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    if (!closed) {
        const std::string reason = systemError();
        abandon();
        return fail(error, 1, name_ + ": cannot write the output: " + reason);
    }
    if (kind_ == Kind::Stream) return true;
    // Whatever took the file's name meanwhile: a file is replaced, anything
    // else is left alone.
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    const bool there = attributes != INVALID_FILE_ATTRIBUTES;
    if (there && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        abandon();
        return fail(error, 1, name_ + ": the output changed while it was written; it is no longer a file");
    }
    // ReplaceFileW keeps the replaced file's attributes and security
    // descriptor; a name that is free (or became free) takes the file by a
    // move within its folder.
    bool placed = there && ReplaceFileW(target_.c_str(), partial_.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                        nullptr);
    DWORD code = placed ? 0 : GetLastError();
    // Gone meanwhile, or ReplaceFileW moved the old file aside but could not
    // move the new one in: a plain move puts it there.
    if (!placed && (!there || code == ERROR_FILE_NOT_FOUND || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                    code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
        placed = MoveFileExW(partial_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!placed) code = GetLastError();
    }
    if (!placed) {
        abandon();
        return fail(error, 1, name_ + ": cannot rename the output into place: " + systemError(code));
    }
    partial_.clear();
    return true;
}

void OutputFile::abandon() {
    if (handle_ && kind_ != Kind::StandardOutput) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    if (!partial_.empty()) DeleteFileW(partial_.c_str());
    partial_.clear();
}

OutputFile::~OutputFile() { abandon(); }

}  // namespace orvel
