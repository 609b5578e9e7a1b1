// Output kept back: what a walk writes to its streams is recorded, in
// order, and written to them later, once the results it waits for (checks
// finished on other threads) are known.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zuk {

// Text recorded for several streams, in the order it was written.
struct recorded_text {
    struct piece {
        FILE* to;
        size_t end;  // in text; a piece begins where the one before it ends
    };
    std::string text;
    std::vector<piece> pieces;

    void clear() {
        text.clear();
        pieces.clear();
    }
    // How far the text has been written out.
    struct cursor {
        size_t piece = 0;
        size_t at = 0;  // bytes of text written
    };

    void append(FILE* to, const char* p, size_t n);
    // Writes the text from the cursor up to byte `end` to its streams.
    void write_until(cursor& c, size_t end) const;
};

// A stream that records what is written to it, as it comes (unbuffered),
// as text for the stream `to`, in the recorded_text that *target points to
// at the time (none: dropped).
class recording_stream {
public:
    recording_stream(FILE* to, recorded_text* const* target);
    ~recording_stream();
    recording_stream(const recording_stream&) = delete;
    recording_stream& operator=(const recording_stream&) = delete;
    // Null when the stream could not be made.
    FILE* get() const { return file_; }

private:
    static ssize_t write(void* cookie, const char* p, size_t n);
    FILE* to_;
    recorded_text* const* target_;
    FILE* file_ = nullptr;
};

}  // namespace zuk
