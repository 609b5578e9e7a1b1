// A key's trust byte rewritten under the keyring's lock, the key found again
// by its key ID.
#include "keyring/key_trust_update.h"

#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "support/buffered_file.h"
#include "support/keyring_lock.h"
#include "support/messages.h"

namespace zuk {

// Skips the key packet at key_pos and reads the trust byte from whatever follows it. A seek, skip
// or read that fails gives -1.
long key_trust_at(BufferedFile& f, long key_pos, uint8_t& trust) {
    uint8_t ctb = 0;
    if (!buffered_seek(f, key_pos) || skip_keyring_packet(f, &ctb) != KR_OK) return -1;
    // Noted before read_trust_byte moves the file on, so this is the offset just past the key
    // packet.
    long trust_pos = buffered_tell(f);
    return read_trust_byte(f, &trust) == 0 ? trust_pos : -1;
}

int update_key_trust(const std::string& keyring, const uint8_t* keyid, uint8_t mask, uint8_t bits) {
    KeyringLock lock;
    if (int locked = lock_keyring(keyring, lock); locked != 0) return locked;
    // Searched for only once the lock is held, so the position stays good until the write; the
    // lock lasts until return.
    const long key_pos = find_key_again(keyring, keyid);
    if (key_pos < 0) {
        key_not_found_msg(keyring);
        return KEY_TRUST_NO_KEY;
    }
    BufferedFileHandle f = open_buffered_reader(keyring, true);
    if (!f) {
        cant_open_keyring_msg(keyring);
        return KEY_TRUST_FAILED;
    }
    uint8_t trust = 0;
    long trust_pos = key_trust_at(*f, key_pos, trust);
    if (trust_pos < 0) return KEY_TRUST_NOT_PUBLIC;
    // Bits outside mask keep their old value: trust 0x83, mask 0x07 and bits 0x02 give 0x80 | 0x02
    // = 0x82.
    trust = uint8_t((trust & ~mask) | (bits & mask));
    if (write_trust_at(*f, trust, trust_pos) != 0) {
        msg("\n\aCan't write key ring file '%s'\n", keyring.c_str());
        return KEY_TRUST_FAILED;
    }
    return 0;
}

}  // namespace zuk
