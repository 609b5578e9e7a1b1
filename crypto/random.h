// The random layer (module `random`): a 384-byte mixing pool stirred with
// the MD5 compression function, credited true random bits from keystroke
// timing (or the operating system's generator when no person is at a
// terminal), and an X9.17-style IDEA generator keyed from the seed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/idea_cfb.h"

namespace zuk {

constexpr unsigned RANDPOOLSIZE = 384;
constexpr unsigned RANDKEYWORDS = 16;
constexpr unsigned RANDPOOLBITS = 3072;   // cap of trueRandBits
constexpr unsigned RANDSEEDSIZE = 24;     // generator key and chaining value
constexpr unsigned RANDSEEDFILESIZE = 408;

// Start-up: mixes 32 bytes from getrandom into the pool and registers the
// keystroke credit with the console and the pass-list wipe and seed save
// with the exit path. The driver calls it once, early.
void random_startup();

// The seed file the session layer reads and writes ("randseed.bin" in the
// configuration directory unless RANDSEED says otherwise; set by the driver).
void randSetSeedFileName(const std::string& name);
const std::string& randSeedFileName();

// Mixing pool.
void mixPoolStir();
void mixPoolAdd(const uint8_t* p, size_t n);
void mixPoolTake(uint8_t* out, size_t n);
uint8_t mixPoolTakeByte();
void mixPoolWash();

// Timing: adds the clock and calendar time to the pool; returns the ticks
// (nanoseconds) since the previous sample.
uint64_t timingSample();
// Credits one keystroke: returns the bits credited (0 to 8).
int keystrokeCredit(int key);

// True random bits.
void trueRandGather(unsigned bits);
void trueRandOwe(unsigned bits);
// Asserts that enough bits are credited, then subtracts them.
void trueRandUse(unsigned bits);
uint8_t trueRandNext();
unsigned trueRandBits();

// Generator.
void genInit(const uint8_t key[IDEAKEYSIZE], const uint8_t chain[IDEABLOCKSIZE]);
uint8_t genNextByte();

// Seed and session layer; ctx may be null.
// 0 when the generator is (now) keyed, -1 when the seed file is missing or short (generator untouched).
int randLoadSeed(idea_cfb_context* ctx);
void randFreshSeed(idea_cfb_context* ctx);
uint8_t randCryptByte();
void randSaveSeed(idea_cfb_context* ctx);
// Writes n generator bytes (through ctx when given): 0, or -1 when the file
// cannot be written completely.
int randWriteSeedFile(const std::string& name, idea_cfb_context* ctx, long n);

// Mixes n bytes from the operating system's generator into the pool.
void random_mix_os_bytes(size_t n);

// The exit path's seed save: if randLoadSeed(null) succeeds, randSaveSeed(null).
void randExitSave();

// Inspection and reset, for tests.
struct RandomStateView {
    const uint8_t* pool;   // RANDPOOLSIZE bytes
    unsigned pool_in;      // mixPoolIn
    unsigned pool_out;     // mixPoolOut
    unsigned true_bits;    // trueRandBits
    unsigned owed;         // trueRandOwed
    bool ready;            // randReady
    bool saved_with_key;   // randSavedWithKey
};
RandomStateView random_state_view();
// Back to the start-of-run state (all zero, nothing keyed); wipes everything.
void random_reset();
// Tests only: make trueRandGather use getrandom (true) or the console (false)
// whatever the console is; the default follows whether it is a terminal.
void random_force_os_gather(int mode);  // -1 default, 0 console, 1 getrandom

}  // namespace zuk
