// Pass-phrase entry, hashing and the two lists of pass-phrase keys.
#include "crypto/passphrase.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "crypto/ct.h"
#include "crypto/md5.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/secret_memory.h"
#include "support/settings.h"

namespace zuk {

void bad_pass_phrase_msg() { msg("\n\aError:  Bad pass phrase.\n"); }

namespace {

// Longest pass phrase the line input accepts, and its buffer size.
constexpr int MAXPASSLEN = 253;
constexpr int PASSBUFSIZE = 256;

// Both lists hold pass-phrase keys: every entry's key is wiped before the
// entry is freed (pass_remove, wipe_pass_lists).
pass_entry* given_head = nullptr;
pass_entry* good_head = nullptr;

// The entries live in one page-aligned pool rather than on the heap: the
// pool is locked in memory and kept out of core dumps, and the interrupt
// path wipes it whole without following a link the main line may be
// changing. A pass phrase beyond the pool's room is not remembered.
constexpr size_t POOL_BYTES = 4096;
constexpr size_t POOL_ENTRIES = POOL_BYTES / sizeof(pass_entry);
alignas(POOL_BYTES) pass_entry pool[POOL_ENTRIES];
bool pool_used[POOL_ENTRIES];

pass_entry* new_entry(const uint8_t key[PASSKEYSIZE]) {
    for (size_t i = 0; i < POOL_ENTRIES; i++) {
        if (pool_used[i]) continue;
        pool_used[i] = true;
        pass_entry* e = &pool[i];
        e->next = nullptr;
        std::memcpy(e->key, key, PASSKEYSIZE);
        return e;
    }
    return nullptr;
}

void free_entry(pass_entry* e) {
    explicit_bzero(e->key, PASSKEYSIZE);
    pool_used[e - pool] = false;
}

// Unlinks entry from the list at head: true when it was there.
bool unlink(pass_entry*& head, pass_entry* entry) {
    for (pass_entry** p = &head; *p; p = &(*p)->next) {
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            return true;
        }
    }
    return false;
}

void free_list(pass_entry*& head) {
    while (head) {
        pass_entry* next = head->next;
        free_entry(head);
        head = next;
    }
}

}  // namespace

void hash_pass_phrase(const char* text, size_t len, uint8_t key[PASSKEYSIZE]) {
    md5_buffer(reinterpret_cast<const uint8_t*>(text), len, key);
}

int get_pass_phrase_key(uint8_t key[PASSKEYSIZE], int mode) {
    if (settings().SHOWPASS) mode = 0;
    // Both buffers hold the typed pass phrase: wiped before every return.
    char first[PASSBUFSIZE], second[PASSBUFSIZE];
    std::memset(first, 0, sizeof first);
    std::memset(second, 0, sizeof second);
    // No-echo mode from before the first prompt to after the last line, so
    // that keys typed as soon as a prompt shows are never echoed.
    console_begin();
    // An input that ends where an entry should be (no one at the keyboard)
    // gives no pass phrase at all, not an empty one.
    bool ended = false;
    // The status stream hears that a pass phrase was typed, never what.
    auto entry = [&](const char* question, char* buffer, bool echo) {
        bool at_end = false;
        ended = get_line(question, buffer, MAXPASSLEN, echo, &at_end) == 0 && at_end;
        status_answer(question, nullptr);
        return !ended;
    };
    for (;;) {
        msg("\nEnter pass phrase: ");
        std::fflush(msg_stream());
        if (!entry("pass_phrase", first, mode == 0) || mode != 2) break;
        msg("\nEnter same pass phrase again: ");
        std::fflush(msg_stream());
        if (!entry("pass_phrase_again", second, false) || std::strcmp(first, second) == 0) break;
        msg("\n\aError: Pass phrases were different.  Try again.");
        explicit_bzero(second, sizeof second);
    }
    console_end();
    if (mode != 0 && (run_flags().filter_mode || settings().quiet)) {
        std::fputc('\n', msg_stream());
        std::fflush(msg_stream());
    }
    size_t len = ended ? 0 : std::strlen(first);
    if (len > 0) hash_pass_phrase(first, len, key);
    explicit_bzero(first, sizeof first);
    explicit_bzero(second, sizeof second);
    if (ended) return PASS_UNREADABLE;
    return len > 0 ? PASS_GIVEN : PASS_EMPTY;
}

pass_entry* given_pass_list() { return given_head; }
pass_entry* good_pass_list() { return good_head; }

void given_pass_append(const uint8_t key[PASSKEYSIZE]) {
    pass_entry** p = &given_head;
    while (*p) p = &(*p)->next;
    *p = new_entry(key);
}

void good_pass_push(const uint8_t key[PASSKEYSIZE]) {
    pass_entry* e = new_entry(key);
    if (!e) return;
    e->next = good_head;
    good_head = e;
}

int pass_move_to_good(pass_entry* entry) {
    if (!entry || !unlink(given_head, entry)) return -1;
    entry->next = good_head;
    good_head = entry;
    return 0;
}

int pass_remove(pass_entry* entry) {
    if (!entry || !(unlink(given_head, entry) || unlink(good_head, entry))) return -1;
    free_entry(entry);
    return 0;
}

bool pass_list_contains(const uint8_t key[PASSKEYSIZE]) {
    for (pass_entry* list : {given_head, good_head})
        for (pass_entry* e = list; e; e = e->next)
            if (ct_equal(e->key, key, PASSKEYSIZE)) return true;
    return false;
}

void report_no_pass_phrase_given(int what) {
    msg("\n\aError: no pass phrase was given, and batch mode asks for none.\n");
    if (what == FOR_SECRET_KEY)
        msg("Give it in ZUKPASS, on a line of the descriptor named by ZUKPASSFD, or with -z.\n");
    else
        msg("Give it on a line of the descriptor named by ZUKPASSFD, or with -z\n"
            "(ZUKPASS unlocks secret keys only).\n");
}

void wipe_pass_keys() {
    for (pass_entry& e : pool) explicit_bzero(e.key, PASSKEYSIZE);
}

void lock_pass_keys() { lock_secret_memory(pool, sizeof pool); }

void wipe_pass_lists() {
    // Every key first, then the records.
    wipe_pass_keys();
    free_list(given_head);
    free_list(good_head);
}

}  // namespace zuk
