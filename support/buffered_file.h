// Keyrings are read a packet at a time, with a position taken before each
// packet and a move to the next one. Through stdio each of those costs a
// call through its locking, and on an ordinary stream an lseek system call
// (glibc's ftell asks the kernel, and every fseek resynchronises the
// descriptor), about ninety a key. A buffered file keeps the position
// itself and reads the file in windows of a fixed size (pread): telling and
// seeking are arithmetic, a byte or a packet is read from memory, and a
// keyring is read with one system call per window, whatever its size, in
// memory that does not grow with it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>


namespace zuk {

// Bytes a buffered file reads from the file at a time. Every keyring packet
// is far shorter, so a packet is always seen whole in the window.
constexpr size_t BUFFERED_FILE_WINDOW = 1 << 18;

struct BufferedFile {
    int fd = -1;
    off64_t pos = 0;           // where the next read or write happens
    off64_t window_start = 0;  // file offset of window[0]
    size_t window_len = 0;     // bytes of the window that hold the file
    off64_t end = -1;          // where a short read found the file's end; -1: not yet
    bool failed = false;       // a read failed (reads report it as the end of the file)
    std::unique_ptr<uint8_t[]> window{new uint8_t[BUFFERED_FILE_WINDOW]};

    BufferedFile() = default;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    ~BufferedFile();
};

// The owner of an open buffered file: closes it when it goes.
using BufferedFileHandle = std::unique_ptr<BufferedFile>;

// Opens name for reading, or with update set for reading and writing in
// place (what is written goes to the file at once and into the window, so
// that what is read afterwards sees it) -> null when it cannot be opened.
BufferedFileHandle open_buffered_reader(const std::string& name, bool update);

inline long buffered_tell(const BufferedFile& f) { return long(f.pos); }
// Moves to pos (past the end is allowed: reading there finds the end);
// false, not moving, for a negative pos.
inline bool buffered_seek(BufferedFile& f, long pos) {
    if (pos < 0) return false;
    f.pos = pos;
    return true;
}

// The n bytes at the position, in the window -> a pointer to them, with
// *avail set to how many the file holds (fewer than n at its end; 0 on a
// read error). The position does not move. No more than the window's size
// is given at once. Bytes the window holds already come inline, the slow
// path refills it.
const uint8_t* buffered_view_slow(BufferedFile& f, size_t n, size_t* avail);
inline const uint8_t* buffered_view(BufferedFile& f, size_t n, size_t* avail) {
    off64_t at = f.pos - f.window_start;
    if (at >= 0 && at <= off64_t(f.window_len) && n <= f.window_len - size_t(at)) {
        *avail = n;
        return f.window.get() + at;
    }
    return buffered_view_slow(f, n, avail);
}

// The next byte, or EOF at the end of the file or on a read error (inline
// from the window, as buffered_view).
int buffered_getc_slow(BufferedFile& f);
inline int buffered_getc(BufferedFile& f) {
    off64_t at = f.pos - f.window_start;
    if (at >= 0 && at < off64_t(f.window_len)) {
        f.pos++;
        return f.window[size_t(at)];
    }
    return buffered_getc_slow(f);
}

// Reads up to n bytes -> the count read (fewer at the end or on an error).
size_t buffered_read(BufferedFile& f, void* buf, size_t n);
// Writes n bytes at the position (a file opened for update) -> true when
// they all reached the file.
bool buffered_write(BufferedFile& f, const void* buf, size_t n);
// Copies n bytes from the position (negative n: to the end) into out ->
// 0, or -1 when a write was short; it stops early at the end of the file
// (failed tells a read error).
int buffered_copy(BufferedFile& f, FILE* out, long n);
// The file's size now (fstat), or -1.
long buffered_size(const BufferedFile& f);

}  // namespace zuk
