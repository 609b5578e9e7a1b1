// Pass phrases: typed once, hashed at once into a 16-byte IDEA key (MD5 of
// the characters), the text wiped. Two lists of such keys are consulted
// before anyone is asked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk {

constexpr int PASSKEYSIZE = 16;

// One record of a list; the key is secret and wiped before the record is freed.
struct pass_entry {
    pass_entry* next;
    uint8_t key[PASSKEYSIZE];
};

// MD5 of the len bytes of text into key.
void hash_pass_phrase(const char* text, size_t len, uint8_t key[PASSKEYSIZE]);

// Asks for a pass phrase (mode 0: once, echoed; 1: once, no echo; 2: twice,
// no echo, until both agree; SHOWPASS makes every mode 0). Returns
// PASS_GIVEN with the key in key, PASS_EMPTY for an empty pass phrase, or
// PASS_UNREADABLE when the input ended before the entry did (key untouched
// in both cases).
constexpr int PASS_GIVEN = 1;
constexpr int PASS_EMPTY = 0;
constexpr int PASS_UNREADABLE = -1;
int get_pass_phrase_key(uint8_t key[PASSKEYSIZE], int mode);

// "Error:  Bad pass phrase.", after a pass phrase that unlocked nothing.
void bad_pass_phrase_msg();

// The two lists. The heads may be walked with ->next; entries stay valid
// until removed or until wipe_pass_lists.
pass_entry* given_pass_list();
pass_entry* good_pass_list();
// given_pass_list: append a copy of key at the tail.
void given_pass_append(const uint8_t key[PASSKEYSIZE]);
// good_pass_list: push a copy of key at the head.
void good_pass_push(const uint8_t key[PASSKEYSIZE]);
// Unlinks entry from given_pass_list and pushes it at the head of
// good_pass_list: 0, or -1 if it is not in given_pass_list.
int pass_move_to_good(pass_entry* entry);
// Unlinks entry from whichever list holds it, wipes its key and frees it:
// 0, or -1 if neither list holds it.
int pass_remove(pass_entry* entry);
// Whether either list holds this key.
bool pass_list_contains(const uint8_t key[PASSKEYSIZE]);
// What a run that may not ask (batch mode) says when it has no pass phrase
// at all for what it must open: where one can be given. For a secret key
// ZUKPASS counts; for conventional encryption only ZUKPASSFD and -z do.
constexpr int FOR_SECRET_KEY = 0;
constexpr int FOR_CONVENTIONAL = 1;
void report_no_pass_phrase_given(int what);

// Wipes every key of given_pass_list, then good_pass_list, and frees both.
void wipe_pass_lists();
// Wipes every key but frees nothing, without following a link (the
// interrupt path, which must not rely on the lists being whole).
void wipe_pass_keys();
// Locks the records' memory and keeps it out of core dumps, where the
// system allows it.
void lock_pass_keys();

}  // namespace zuk
