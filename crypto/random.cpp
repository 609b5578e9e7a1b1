// The random layer: mixing pool, true random accounting, the X9.17-style
// IDEA generator and the seed file. All state is module-level and lives for
// the run. The seed-file paths use plain open/read/write and no allocation,
// since the exit path (also from the interrupt handler) saves the seed.
#include "crypto/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string.h>

#include "crypto/md5.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/messages.h"

namespace zuk {

namespace {

constexpr size_t SEEDCHUNK = 256;

// The pool and its key hold everything unpredictable the run has seen:
// wiped by random_reset only (they live for the run).
uint8_t mixPool[RANDPOOLSIZE];
uint32_t mixPoolKey[RANDKEYWORDS];
unsigned mixPoolIn = 0;
unsigned mixPoolOut = RANDPOOLSIZE;

unsigned trueRandBits_ = 0;
unsigned trueRandOwed = 0;
uint32_t lastKey1 = 0, lastKey2 = 0;
uint64_t lastSample = 0;

// The generator's key schedule and chaining value are key material.
struct genContext {
    uint8_t genOut[IDEABLOCKSIZE];
    uint16_t genSchedule[IDEAKEYLEN];
    int32_t genLeft;
    uint8_t genChain[IDEABLOCKSIZE];
};
static_assert(sizeof(genContext) == 124, "genContext is 124 bytes");
genContext gen = {};

bool randReady = false;
bool randSavedWithKey = false;

// The seed file name, kept as a fixed array so that the exit path reads it
// without touching the heap.
char seedName[4096] = "randseed.bin";
std::string seedNameCopy = "randseed.bin";

int forceOsGather = -1;

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One pass of stirring: each group of four words is XORed with the MD5
// compression of the chaining value under mixPoolKey and becomes the next
// chaining value.
void stir_pass(uint32_t w[RANDPOOLSIZE / 4], uint32_t chain[4]) {
    for (unsigned g = 0; g < RANDPOOLSIZE / 4; g += 4) {
        md5_transform(chain, mixPoolKey);
        for (int i = 0; i < 4; ++i) chain[i] = w[g + i] ^= chain[i];
    }
}

// Fills buf from the operating system's generator (zeros where it fails,
// which mixes in nothing).
void os_random(uint8_t* buf, size_t n) {
    std::memset(buf, 0, n);
    while (n > 0) {
        ssize_t got = getrandom(buf, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        buf += got;
        n -= size_t(got);
    }
}

// Credits bits from getrandom in place of keystrokes.
void gather_from_os(unsigned bits) {
    uint8_t buf[RANDPOOLBITS / 8];  // random material: wiped below
    size_t n = (bits + 7) / 8;
    os_random(buf, n);
    mixPoolAdd(buf, n);
    explicit_bzero(buf, sizeof buf);
    trueRandBits_ += bits;
    if (trueRandBits_ > RANDPOOLBITS) trueRandBits_ = RANDPOOLBITS;
}

// Whether a person can type at the console.
bool console_can_type() {
    if (forceOsGather >= 0) return forceOsGather == 0;
    return console_is_terminal();
}

// Reads exactly n bytes unless the file ends first: the count read.
size_t read_full(int fd, uint8_t* p, size_t n) {
    size_t have = 0;
    while (have < n) {
        ssize_t got = read(fd, p + have, n - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += size_t(got);
    }
    return have;
}

size_t write_full(int fd, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
    return done;
}

[[noreturn]] void assertion_failed(const char* what, unsigned line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", what, "random", line);
    exitZUK(1);
}

}  // namespace

void randSetSeedFileName(const std::string& name) {
    seedNameCopy = name;
    size_t n = name.size() < sizeof seedName - 1 ? name.size() : sizeof seedName - 1;
    std::memcpy(seedName, name.data(), n);
    seedName[n] = 0;
}

const std::string& randSeedFileName() { return seedNameCopy; }

void mixPoolStir() {
    uint32_t w[RANDPOOLSIZE / 4];  // the pool as words: wiped below
    uint32_t chain[4];             // wiped below
    for (unsigned i = 0; i < RANDPOOLSIZE / 4; ++i) w[i] = load_le32(mixPool + 4 * i);
    std::memcpy(chain, w + RANDPOOLSIZE / 4 - 4, sizeof chain);
    stir_pass(w, chain);
    std::memcpy(mixPoolKey, w, sizeof mixPoolKey);
    stir_pass(w, chain);
    std::memcpy(mixPoolKey, w, sizeof mixPoolKey);
    explicit_bzero(chain, sizeof chain);
    // Written back most significant byte first: each stir also reverses the
    // byte order within every word.
    for (unsigned i = 0; i < RANDPOOLSIZE / 4; ++i) store_be32(mixPool + 4 * i, w[i]);
    explicit_bzero(w, sizeof w);
    mixPoolIn = 0;
    // The first 64 bytes gave the next key: never handed out.
    mixPoolOut = sizeof mixPoolKey;
}

void mixPoolAdd(const uint8_t* p, size_t n) {
    while (n > RANDPOOLSIZE - mixPoolIn) {
        size_t k = RANDPOOLSIZE - mixPoolIn;
        for (size_t i = 0; i < k; ++i) mixPool[mixPoolIn + i] ^= p[i];
        p += k;
        n -= k;
        mixPoolStir();
    }
    for (size_t i = 0; i < n; ++i) mixPool[mixPoolIn + i] ^= p[i];
    mixPoolIn += unsigned(n);
    // Nothing is handed out before the next stir.
    mixPoolOut = RANDPOOLSIZE;
}

void mixPoolTake(uint8_t* out, size_t n) {
    while (n > RANDPOOLSIZE - mixPoolOut) {
        size_t k = RANDPOOLSIZE - mixPoolOut;
        std::memcpy(out, mixPool + mixPoolOut, k);
        out += k;
        n -= k;
        mixPoolStir();
    }
    std::memcpy(out, mixPool + mixPoolOut, n);
    mixPoolOut += unsigned(n);
}

uint8_t mixPoolTakeByte() {
    if (mixPoolOut == RANDPOOLSIZE) mixPoolStir();
    return mixPool[mixPoolOut++];
}

void mixPoolWash() {
    timingSample();
    for (int i = 0; i < 4; ++i) mixPoolStir();
}

uint64_t timingSample() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t now = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    uint32_t secs = uint32_t(std::time(nullptr));
    uint8_t b[8];
    for (int i = 0; i < 4; ++i) {
        b[i] = uint8_t(now >> (8 * i));
        b[4 + i] = uint8_t(secs >> (8 * i));
    }
    mixPoolAdd(b, sizeof b);
    uint64_t interval = now - lastSample;
    lastSample = now;
    return interval;
}

int keystrokeCredit(int key) {
    uint64_t t = timingSample();
    uint32_t code = uint32_t(key);
    uint8_t b[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
    mixPoolAdd(b, sizeof b);
    // A key held down or typed over and over is worth nothing from the
    // third time on.
    if (code == lastKey1 && code == lastKey2) return 0;
    lastKey2 = lastKey1;
    lastKey1 = code;
    int credit = 0;
    while (t && credit < 8) {
        ++credit;
        t >>= 1;
    }
    if (t) credit = 8;
    trueRandBits_ += unsigned(credit);
    if (trueRandBits_ > RANDPOOLBITS) trueRandBits_ = RANDPOOLBITS;
    return credit;
}

void trueRandGather(unsigned bits) {
    unsigned n = bits + trueRandOwed;
    trueRandOwed = 0;
    if (n > RANDPOOLBITS) n = RANDPOOLBITS;
    if (trueRandBits_ >= n) return;
    // Nobody can type: the operating system's generator stands in for the
    // keystrokes, silently.
    if (!console_can_type()) {
        gather_from_os(n - trueRandBits_);
        return;
    }
    FILE* out = dialogue_stream();
    // Keys typed between two reads are not echoed by the terminal either.
    console_begin();
    std::fprintf(out, translate("\nWe need to generate %u random bits.  This is done by measuring the\n"
                                   "time intervals between your keystrokes.  Please enter some random text\n"
                                   "on your keyboard until you hear the beep:\n"), n - trueRandBits_);
    status_question("keystrokes");
    while (trueRandBits_ < n) {
        std::fprintf(out, "\r%4d ", int(n - trueRandBits_));
        std::fflush(out);
        int key = get_key();
        if (key < 0) {
            // The console ended: the rest comes from the operating system.
            gather_from_os(n - trueRandBits_);
            break;
        }
        int credit = keystrokeCredit(key);
        std::fputc(credit > 0 ? '.' : '?', out);
    }
    status_answer("keystrokes", nullptr);
    std::fputs("\r   0 *", out);
    std::fputs(translate("\a -Enough, thank you.\n"), out);
    std::fflush(out);
    sleep(1);
    // The keys typed on after the beep are no input for anyone.
    flush_keyboard();
    console_end();
}

void trueRandOwe(unsigned bits) { trueRandOwed += bits; }

void trueRandUse(unsigned bits) {
    if (trueRandBits_ < bits) assertion_failed("trueRandBits >= count", __LINE__);
    trueRandBits_ -= bits;
}

uint8_t trueRandNext() {
    if (trueRandOwed) trueRandGather(0);
    return mixPoolTakeByte();
}

unsigned trueRandBits() { return trueRandBits_; }

void genInit(const uint8_t key[IDEAKEYSIZE], const uint8_t chain[IDEABLOCKSIZE]) {
    idea_key_schedule(key, gen.genSchedule);
    gen.genLeft = 0;
    std::memcpy(gen.genChain, chain, IDEABLOCKSIZE);
}

uint8_t genNextByte() {
    if (gen.genLeft == 0) {
        uint8_t t[IDEABLOCKSIZE];  // pool bytes: wiped below
        mixPoolTake(t, sizeof t);
        for (int i = 0; i < IDEABLOCKSIZE; ++i) gen.genOut[i] = gen.genChain[i] ^ t[i];
        idea_cipher_block(gen.genOut, gen.genOut, gen.genSchedule);
        for (int i = 0; i < IDEABLOCKSIZE; ++i) gen.genChain[i] = gen.genOut[i] ^ t[i];
        idea_cipher_block(gen.genChain, gen.genChain, gen.genSchedule);
        explicit_bzero(t, sizeof t);
        gen.genLeft = IDEABLOCKSIZE;
    }
    return gen.genOut[--gen.genLeft];
}

int randLoadSeed(idea_cfb_context* ctx) {
    if (randReady) return 0;
    int fd = open(seedName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint8_t buf[SEEDCHUNK];  // generator key and pool material: wiped below
    if (read_full(fd, buf, RANDSEEDSIZE) < RANDSEEDSIZE) {
        close(fd);
        explicit_bzero(buf, sizeof buf);
        return -1;
    }
    if (ctx) idea_cfb_encrypt(ctx, buf, buf, RANDSEEDSIZE);
    genInit(buf, buf + IDEAKEYSIZE);
    randReady = true;
    size_t got;
    while ((got = read_full(fd, buf, SEEDCHUNK)) > 0) {
        if (ctx) idea_cfb_encrypt(ctx, buf, buf, got);
        mixPoolAdd(buf, got);
        if (got < SEEDCHUNK) break;
    }
    close(fd);
    explicit_bzero(buf, sizeof buf);
    return 0;
}

void randFreshSeed(idea_cfb_context* ctx) {
    uint8_t buf[RANDSEEDSIZE];  // the new generator key: wiped below
    for (auto& b : buf) b = trueRandNext();
    if (ctx) idea_cfb_encrypt(ctx, buf, buf, RANDSEEDSIZE);
    genInit(buf, buf + IDEAKEYSIZE);
    randReady = true;
    explicit_bzero(buf, sizeof buf);
}

uint8_t randCryptByte() {
    if (!randReady) randLoadSeed(nullptr);
    return genNextByte();
}

namespace {

int write_seed_file(const char* name, idea_cfb_context* ctx, long n) {
    // The seed file keys future session keys: only its owner may read it.
    // It is overwritten in place and cut only if it was longer: a seed file
    // is never seen empty or short (truncating first would leave it so until
    // the new bytes are in, and on ext4 would also start writing it out at
    // close).
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    uint8_t buf[SEEDCHUNK];  // generator output: wiped below
    long written = 0;
    while (n - written > 0) {
        size_t k = size_t(n - written) < SEEDCHUNK ? size_t(n - written) : SEEDCHUNK;
        for (size_t i = 0; i < k; ++i) buf[i] = genNextByte();
        if (ctx) idea_cfb_encrypt(ctx, buf, buf, k);
        size_t put = write_full(fd, buf, k);
        written += long(put);
        if (put < k) break;
    }
    explicit_bzero(buf, sizeof buf);
    struct stat st;
    bool cut = fstat(fd, &st) == 0 && (st.st_size <= written || ftruncate(fd, written) == 0);
    if (close(fd) != 0 || !cut) return -1;
    return written == (n > 0 ? n : 0) ? 0 : -1;
}

}  // namespace

int randWriteSeedFile(const std::string& name, idea_cfb_context* ctx, long n) {
    return write_seed_file(name.c_str(), ctx, n);
}

// Also run on the interrupt path: the name is the fixed array, so that no
// string is made (and no memory allocated) inside the signal handler.
void randSaveSeed(idea_cfb_context* ctx) {
    if (!randReady) return;
    if (ctx)
        randSavedWithKey = true;
    else if (randSavedWithKey)
        return;  // a save through a session key stands for the run
    write_seed_file(seedName, ctx, RANDSEEDFILESIZE);
}

void randExitSave() {
    if (randLoadSeed(nullptr) == 0) randSaveSeed(nullptr);
}

RandomStateView random_state_view() {
    return {mixPool, mixPoolIn, mixPoolOut, trueRandBits_, trueRandOwed, randReady, randSavedWithKey};
}

void random_reset() {
    explicit_bzero(mixPool, sizeof mixPool);
    explicit_bzero(mixPoolKey, sizeof mixPoolKey);
    explicit_bzero(&gen, sizeof gen);
    mixPoolIn = 0;
    mixPoolOut = RANDPOOLSIZE;
    trueRandBits_ = trueRandOwed = 0;
    lastKey1 = lastKey2 = 0;
    lastSample = 0;
    randReady = randSavedWithKey = false;
}

void random_force_os_gather(int mode) { forceOsGather = mode; }

void random_mix_os_bytes(size_t n) {
    uint8_t buf[64];  // random material: wiped below
    while (n > 0) {
        size_t k = n < sizeof buf ? n : sizeof buf;
        os_random(buf, k);
        mixPoolAdd(buf, k);
        n -= k;
    }
    explicit_bzero(buf, sizeof buf);
}

}  // namespace zuk
