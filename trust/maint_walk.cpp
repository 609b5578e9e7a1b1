// The keyring walk shared by passes 1 and 3 of the maintenance pass.
#include "crypto/mp.h"
#include "keyring/trust_bytes.h"
#include "trust/keymaint.h"
#include "trust/maint_walk.h"

namespace zuk {

int maint_walk_next(MaintWalker& w, WalkItem& item) {
    mp_register n;
    for (;;) {
        item.pos = buffered_tell(*w.f);
        uint8_t ctb = 0;
        int status = read_keyring_packet(*w.f, nullptr, {.ctb = &ctb, .userid = item.userid, .n = n,
                                                        .sig_keyid = item.keyid});
        if (status == KR_EOF) return 0;
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH) return status;
        if (status != KR_OK || ctb == KEY_CTB_SECRET) {
            // An unreadable packet or a secret key: everything up to the
            // next public key is passed over.
            w.skipping = true;
            w.every_packet_read = false;
            continue;
        }
        if (ctb == KEY_CTB_PUBLIC) {
            w.skipping = false;
            w.before_userid = true;
            key_id_of(n, item.keyid);
            item.kind = WalkKind::KEY;
        } else if (w.skipping || is_comment_ctb(ctb) || ctb == KEY_CTB_TRUST) {
            continue;
        } else if (ctb == KEY_CTB_USER_ID) {
            w.before_userid = false;
            item.kind = WalkKind::USER_ID;
        } else if (w.before_userid) {
            // A compromise certificate right after its key: stored without
            // a trust packet.
            item.kind = WalkKind::REVOCATION;
            return 1;
        } else {
            item.kind = WalkKind::SIGNATURE;
        }
        item.trust_pos = buffered_tell(*w.f);
        if (read_trust_byte(*w.f, &item.trust) != KR_OK) return MAINT_NOT_PUBLIC_KEYRING;
        return 1;
    }
}

}  // namespace zuk
