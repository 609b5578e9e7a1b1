// Offering to certify the keys just added that are not fully valid.
#include <cstdio>
#include <string>

#include "keycmds/add_keys.h"
#include "keycmds/add_keys_table.h"
#include "keyring/describe_key.h"
#include "keyring/trust_bytes.h"
#include "packets/certify.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/messages.h"
#include "support/settings.h"
#include "trust/keymaint.h"

namespace zuk {

namespace {

// Reads the block of the last key with that key ID in the keyring into
// table, found by a pass that keeps only where the blocks lie -> 0 or -1.
int read_key_block(const std::string& keyring, const uint8_t* keyid, RingTable& table) {
    RingScan scan;
    if (scan_ring(keyring, scan, false) != 0) return -1;
    // place points into scan.blocks, so scan has to outlive its use below.
    const ScannedBlock* place = find_scanned(scan, keyid);
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    // The range must parse to exactly one block, which lets offer_certification take blocks[0]
    // unchecked.
    if (!place || !f || read_scanned_block(*f, *place, table) != 0 || table.blocks.size() != 1) return -1;
    return 0;
}

}  // namespace

// Returns 1 when the user declines the offer as a whole, -1 when the key's block cannot be read,
// and 0 otherwise, whether the key was skipped, declined or passed to sign_key.
int offer_certification(const uint8_t* keyid, const std::string& keyring, bool& first_offer) {
    RingTable t;
    if (read_key_block(keyring, keyid, t) != 0) return -1;
    const RingBlock& b = t.blocks[0];
    const RingPacket& key = t.packets[b.key];
    if (key.ctb != KEY_CTB_PUBLIC) return 0;
    // Signatures ahead of the first user ID belong to the key itself; one of class 0x20, a
    // compromise certificate, rules the key out.
    size_t uid = b.key + 1;
    for (; uid < b.end && t.packets[uid].ctb != KEY_CTB_USER_ID; ++uid)
        if (is_signature_ctb(t.packets[uid].ctb) && sig_class(t.packets[uid]) == 0x20) return 0;
    if (uid >= b.end) return 0;
    // Only the trust packet directly after the first user ID counts; without one the key is still
    // offered.
    if (uid + 1 < b.end && t.packets[uid + 1].ctb == KEY_CTB_TRUST &&
        (t.packets[uid + 1].trust & KC_LEGIT_MASK) == KC_LEGIT_COMPLETE)
        return 0;

    if (first_offer) {
        msg("\nOne or more of the new keys are not fully certified.\n"
            "Do you want to certify any of these keys yourself (y/N)? ");
        // Cleared before the answer is read, so a refusal also uses up the question: a later call
        // with the same flag goes straight to the key.
        first_offer = false;
        if (!get_yes_no("certify_new_keys", 'n')) return 1;
    }
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) return -1;
    describe_key(*f, key.pos, DESCRIBE_TRUST | DESCRIBE_CERTS | DESCRIBE_FINGERPRINT);
    // Releases the keyring before sign_key works on it by name.
    f.reset();
    msg("\nDo you want to certify this key yourself (y/N)? ");
    if (!get_yes_no("certify_this_key", 'n')) return 0;
    std::string select = std::string("0x") + key_id_text(keyid);
    if (sign_key(select, settings().MYNAME, keyring) == 0) maint_update(keyring, nullptr);
    return 0;
}

}  // namespace zuk
