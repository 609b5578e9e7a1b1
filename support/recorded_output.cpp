// Output kept back and written later, in the order it was recorded.
#include "support/recorded_output.h"

namespace zuk {

void recorded_text::append(FILE* to, const char* p, size_t n) {
    if (n == 0) return;
    text.append(p, n);
    if (!pieces.empty() && pieces.back().to == to)
        pieces.back().end = text.size();
    else
        pieces.push_back({to, text.size()});
}

void recorded_text::write_until(cursor& c, size_t end) const {
    while (c.at < end && c.piece < pieces.size()) {
        const piece& p = pieces[c.piece];
        size_t stop = p.end < end ? p.end : end;
        fwrite(text.data() + c.at, 1, stop - c.at, p.to);
        c.at = stop;
        if (c.at == p.end) ++c.piece;
    }
}

recording_stream::recording_stream(FILE* to, recorded_text* const* target) : to_(to), target_(target) {
    cookie_io_functions_t io{nullptr, write, nullptr, nullptr};
    file_ = fopencookie(this, "w", io);
    // Unbuffered, so that what two recording streams are given lands in the
    // order it was written.
    if (file_) setvbuf(file_, nullptr, _IONBF, 0);
}

recording_stream::~recording_stream() {
    if (file_) fclose(file_);
}

ssize_t recording_stream::write(void* cookie, const char* p, size_t n) {
    auto* self = static_cast<recording_stream*>(cookie);
    if (recorded_text* t = *self->target_) t->append(self->to_, p, n);
    return ssize_t(n);
}

}  // namespace zuk
