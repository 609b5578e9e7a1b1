// The deflate side of compressed packets, on several threads. The input is
// cut into chunks of DEFLATE_CHUNK bytes that are compressed independently:
// each is primed with the last 8192 bytes of the chunk before it as the
// dictionary, and all but the last end with a sync flush (an empty stored
// block, byte-aligned and not final). Their concatenation is one raw deflate
// stream whose back-references stay within the 8192-byte window, so any
// reader of compressed packets takes it. The bytes depend only on the input,
// never on the thread count; an input of at most one chunk is one ordinary
// deflate stream.
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format/framing.h"
#include "packets/compress.h"
#include "support/alloc.h"
#include "support/exit.h"
#include "support/messages.h"
#include "support/threads.h"
#include "support/secret_buffer.h"

namespace zuk {

namespace {

// Beyond this, the serial encryption of the compressed data is the bound.
constexpr unsigned DEFLATE_THREADS_MAX = 8;

// Statuses of the chunked deflate.
// The first three are deflate_to's, which passes them on.
constexpr int CHUNKS_DONE = DEFLATE_DONE;
constexpr int CHUNKS_READ_FAILED = DEFLATE_READ_FAILED;
constexpr int CHUNKS_SINK_REFUSED = DEFLATE_SINK_REFUSED;
constexpr int CHUNKS_NO_MEMORY = -3;

// One piece of the input and its compressed form. All three buffers hold
// plaintext or compressed plaintext and are wiped when the chunk goes.
struct Chunk {
    SecretBuffer input{DEFLATE_CHUNK};
    size_t len = 0;
    SecretBuffer dict{ZIP_WINDOW};  // the previous chunk's last bytes
    size_t dict_len = 0;
    bool last = false;
    SecretBuffer output{0};
    size_t out_len = 0;
    bool ok = false;
    bool done = false;  // guarded by the pool's lock once submitted
};

// A deflate stream with this system's parameters, reset for each chunk.
struct Deflater {
    z_stream zs{};
    bool ready = false;
    Deflater() { ready = deflateInit2(&zs, ZIP_LEVEL, Z_DEFLATED, -ZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (ready) deflateEnd(&zs);
    }
};

// Compresses one chunk into its output; false when zlib could not start.
bool compress_chunk(Deflater& d, Chunk& c) {
    if (!d.ready || deflateReset(&d.zs) != Z_OK) return false;
    if (c.dict_len && deflateSetDictionary(&d.zs, c.dict.data(), uInt(c.dict_len)) != Z_OK) return false;
    // Text deflates to about a fifth: the buffer starts at a quarter of the
    // chunk and doubles when it fills (incompressible data grows it twice).
    c.output.resize(c.len / 4 + 4096);
    d.zs.next_in = c.input.data();
    d.zs.avail_in = uInt(c.len);
    int flush = c.last ? Z_FINISH : Z_SYNC_FLUSH;
    c.out_len = 0;
    for (;;) {
        d.zs.next_out = c.output.data() + c.out_len;
        d.zs.avail_out = uInt(c.output.size() - c.out_len);
        if (deflate(&d.zs, flush) == Z_STREAM_ERROR) return false;
        c.out_len = c.output.size() - d.zs.avail_out;
        if (d.zs.avail_out != 0) return true;  // all input taken and flushed
        c.output.resize(c.output.size() * 2);
    }
}

// Compresses submitted chunks on worker threads, or at once in the caller
// while no worker has been started.
class ChunkPool {
public:
    ChunkPool() = default;
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    // Stops the workers; a chunk being compressed is finished first, queued
    // ones are dropped.
    ~ChunkPool() {
        {
            std::lock_guard<std::mutex> lk(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void start(unsigned threads) {
        SignalsBlocked inherited_by_the_workers;
        while (workers_.size() < threads) workers_.emplace_back([this] { work_loop(); });
    }

    void submit(Chunk* c) {
        if (workers_.empty()) {
            c->ok = compress_chunk(inline_deflater(), *c);
            c->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lk(lock_);
            queue_.push_back(c);
        }
        work_.notify_one();
    }

    void wait(Chunk* c) {
        std::unique_lock<std::mutex> lk(lock_);
        finished_.wait(lk, [c] { return c->done; });
    }

private:
    Deflater& inline_deflater() {
        if (!inline_) inline_ = std::make_unique<Deflater>();
        return *inline_;
    }

    void work_loop() {
        Deflater d;
        for (;;) {
            Chunk* c;
            {
                std::unique_lock<std::mutex> lk(lock_);
                work_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                c = queue_.front();
                queue_.pop_front();
            }
            bool ok = compress_chunk(d, *c);
            {
                std::lock_guard<std::mutex> lk(lock_);
                c->ok = ok;
                c->done = true;
            }
            finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable work_, finished_;
    std::deque<Chunk*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::unique_ptr<Deflater> inline_;
};

// Fills the chunk from the input; false on a read error.
bool read_chunk(const byte_source& in, Chunk& c) {
    long got = source_read(in, c.input.data(), DEFLATE_CHUNK);
    c.len = got > 0 ? size_t(got) : 0;
    return got >= 0;
}

// Reads the chunk after a full one, primed with that one's tail; none at
// the end of the input.
int read_next(const byte_source& in, const Chunk& prev, std::unique_ptr<Chunk>* next) {
    auto c = std::make_unique<Chunk>();
    if (!read_chunk(in, *c)) return CHUNKS_READ_FAILED;
    if (c->len == 0) return CHUNKS_DONE;
    c->dict_len = ZIP_WINDOW;
    memcpy(c->dict.data(), prev.input.data() + prev.len - ZIP_WINDOW, ZIP_WINDOW);
    *next = std::move(c);
    return CHUNKS_DONE;
}

// Waits for the chunk and passes its compressed bytes to the sink.
int deliver(ChunkPool& pool, Chunk& c, DeflateSink sink, void* sink_ctx) {
    pool.wait(&c);
    if (!c.ok) return CHUNKS_NO_MEMORY;
    if (c.out_len && sink(sink_ctx, c.output.data(), c.out_len) != 0) return CHUNKS_SINK_REFUSED;
    return CHUNKS_DONE;
}

// The raw deflate stream of what the input gives, chunk by
// chunk, with up to `threads` workers; the sink sees the chunks in order.
int deflate_chunks(const byte_source& in, DeflateSink sink, void* sink_ctx, unsigned threads) {
    // Declared before the pool, so that the workers stop before the chunks
    // they may hold are freed.
    std::deque<std::unique_ptr<Chunk>> pending;
    ChunkPool pool;
    const size_t most_pending = threads + 2;
    auto next = std::make_unique<Chunk>();
    if (!read_chunk(in, *next)) return CHUNKS_READ_FAILED;
    int status = CHUNKS_DONE;
    while (next && status == CHUNKS_DONE) {
        std::unique_ptr<Chunk> cur = std::move(next);
        if (cur->len == DEFLATE_CHUNK) {
            status = read_next(in, *cur, &next);
            if (status != CHUNKS_DONE) break;
            // Threads start only once the input proves longer than a chunk.
            if (next && threads > 1) pool.start(threads);
        }
        cur->last = !next;
        pool.submit(cur.get());
        pending.push_back(std::move(cur));
        while (status == CHUNKS_DONE && !pending.empty() && (pending.size() >= most_pending || !next)) {
            status = deliver(pool, *pending.front(), sink, sink_ctx);
            pending.pop_front();
        }
    }
    return status;
}

}  // namespace

unsigned deflate_threads() {
    unsigned n = usable_cpus();
    return n < DEFLATE_THREADS_MAX ? n : DEFLATE_THREADS_MAX;
}

int deflate_to(const byte_source& in, DeflateSink sink, void* sink_ctx, unsigned threads) {
    uint8_t hdr[2] = {CTB_COMPRESSED_BYTE, COMPRESS_ALG_DEFLATE};
    if (sink(sink_ctx, hdr, 2) != 0) return DEFLATE_SINK_REFUSED;
    int status = deflate_chunks(in, sink, sink_ctx, threads);
    if (status == CHUNKS_NO_MEMORY) {
        out_of_memory_msg();
        exitZUK(7);
    }
    return status;
}

}  // namespace zuk
