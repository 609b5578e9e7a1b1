// A quick look through a whole keyring at its packet framing, in large
// reads and without parsing the packets: whether every packet is one the
// keyring reader takes without a word, so that a command may copy the
// keyring's bytes as they stand and read no more of it than it needs, and
// how many keys a selecting text may fit. Anything out of the ordinary
// makes the keyring not plain, and the command reads it the thorough way.
#pragma once

#include <cstdio>
#include <string>

#include "keyring/find_key.h"

namespace zuk {

struct RingSkim {
    // Every packet has a keyring packet's type, a length within the
    // reader's limits and within the file, and (key and signature packets)
    // a version and algorithm the reader takes; the packets end where the
    // file ends.
    bool plain = false;
    // The keys the selecting text may fit as a search with
    // FIND_INCLUDE_DISABLED counts them (a key counts once, at a non-empty
    // user ID): never fewer than fit, perhaps more.
    long fitting = 0;
    // The first of those: where its key packet begins and its block ends.
    long first_key_pos = -1;
    long first_end_pos = -1;
    long end = 0;  // the file's size as skimmed (plain only)
};

// Skims the keyring for select (empty: every key with a user ID fits) -> 0
// with skim set; -1 when the file cannot be opened or read.
int skim_ring(const std::string& keyring, const std::string& select, RingSkim& skim);

// The flags a key command adds to its search after the skim: FIND_ONE_FITS
// when the keyring is plain and the text fits one key at most.
inline int skim_find_flags(const RingSkim& skim) { return skim.plain && skim.fitting <= 1 ? FIND_ONE_FITS : 0; }

// True when the key the search found at key_pos is the block the skim
// found, whose end it knows.
inline bool skim_found(const RingSkim& skim, long key_pos) { return skim.plain && skim.first_key_pos == key_pos; }

// Copies the bytes [from, to) of the keyring skimmed into out, where the
// skim has shown them to be whole packets -> 0; -1 when they are no longer
// there, or (to the skim's end) the keyring has grown since (changed by
// something that takes no lock).
int copy_skimmed_bytes(const std::string& keyring, const RingSkim& skim, FILE* out, long from, long to);

}  // namespace zuk
