// The packet walk shared by the key listing and the key signature check.
#include <cstring>

#include "crypto/rsa_usable.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/keyring_messages.h"
#include "keyring/listing_walk.h"
#include "support/messages.h"
#include "support/tempfiles.h"

namespace zuk {

// Steps through a keyring packet by packet for the listings. listing_read fills a ListedPacket,
// and while the file still stands just past a key packet, note_listed_key turns that into a
// ListedKey, from which key_mark picks the mark. Malformed and unsupported packets still return 1
// so the walk goes on; other failures print a message and end it.
int listing_read(BufferedFile& f, const std::string& keyring, mp_unit* n, mp_unit* e, ListedPacket& p) {
    p.pos = buffered_tell(f);
    p.ctb = 0;
    p.timestamp = 0;
    p.trust = 0;
    memset(p.sig_keyid, 0, sizeof p.sig_keyid);
    p.status = read_keyring_packet(f, nullptr, {.ctb = &p.ctb, .timestamp = &p.timestamp, .userid = p.userid,
                                                .n = n, .e = e, .sig_keyid = p.sig_keyid, .trust = &p.trust});
    if (p.status == KR_EOF) return 0;
    if (p.status == KR_MALFORMED || p.status == KR_UNSUPPORTED) {
        // Anything the reader stored before it failed must not be shown as a signer or a date.
        memset(p.sig_keyid, 0, sizeof p.sig_keyid);
        p.timestamp = 0;
        return 1;
    }
    if (p.status < 0) {
        unreadable_key_file_msg(shown_name(keyring));
        return p.status;
    }
    return 1;
}

void note_listed_key(BufferedFile& f, const ListedPacket& p, mp_unit* n, const mp_unit* e, ListedKey& key) {
    // The packet's length comes from the current position, so nothing may move the file between
    // listing_read and this call.
    long next = buffered_tell(f);
    key.pos = p.pos;
    key.len = int(next - p.pos);
    key.ctb = p.ctb;
    key.bad = p.status != KR_OK;
    // The compromise check needs the file at the key packet; afterwards the position goes back so
    // the walk continues with the next packet.
    buffered_seek(f, p.pos);
    key.compromised = key_is_compromised(f) != 0;
    buffered_seek(f, next);
    key.unusable = false;
    if (key.bad) {
        memset(key.keyid, 0, sizeof key.keyid);
        mpr_wipe(n);
        key.created = 0;
    } else {
        key_id_of(n, key.keyid);
        key.created = p.timestamp;
        key.unusable = rsa_key_flaw(n, e) != RSA_KEY_USABLE;
    }
}

const char* key_mark(const ListedKey& key) {
    // No signature by an unusable key checks good, its revocation included.
    if (key.unusable) return translate("*** UNUSABLE KEY ***\n");
    if (key.compromised) return translate("*** KEY REVOKED ***\n");
    return nullptr;
}

uint32_t signature_time(BufferedFile& f, long sig_pos) {
    uint8_t head[12];
    if (!buffered_seek(f, sig_pos) || buffered_read(f, head, sizeof head) != sizeof head) return 0;
    // A two-byte length puts the time at 1 + 2 + 3 = 6; a four-byte one at 8, where it just fits
    // the 12 bytes read.
    int at = 1 + packet_length_size(head[0]) + 3;  // type, length, version, m, class
    return at + 4 <= int(sizeof head) ? get_packet_be32(head + at) : 0;
}

const char* key_type_text(uint8_t ctb) {
    if (ctb == KEY_CTB_PUBLIC) return translate("pub");
    if (ctb == KEY_CTB_SECRET) return translate("sec");
    return "???";
}

}  // namespace zuk
