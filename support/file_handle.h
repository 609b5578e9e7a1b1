// An open stdio stream that closes itself when its owner goes, so that a
// function with many ways out does not close by hand on each of them.
// Writers still call close() themselves where the result of fclose tells
// whether the data reached the file.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace zuk {

class FileHandle {
public:
    // What closes the stream: fclose, or stage_close for a stream given a
    // buffer of its own (support/stream_buffer).
    using Closer = int (*)(FILE*);

    FileHandle() = default;
    explicit FileHandle(FILE* f, Closer closer = std::fclose) : f_(f), closer_(closer) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept
        : f_(std::exchange(other.f_, nullptr)), closer_(other.closer_) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            f_ = std::exchange(other.f_, nullptr);
            closer_ = other.closer_;
        }
        return *this;
    }
    ~FileHandle() { close(); }

    FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    // Closes the stream now: 0, or EOF when fclose fails (a write that did
    // not reach the file). 0 when nothing is open.
    int close() { return f_ ? closer_(std::exchange(f_, nullptr)) : 0; }
    // Hands the stream to the caller, who closes it.
    FILE* release() { return std::exchange(f_, nullptr); }

private:
    FILE* f_ = nullptr;
    Closer closer_ = std::fclose;
};

// fopen under the handle; an empty handle when the file cannot be opened.
inline FileHandle open_file(const std::string& name, const char* mode) {
    return FileHandle(std::fopen(name.c_str(), mode));
}

}  // namespace zuk
