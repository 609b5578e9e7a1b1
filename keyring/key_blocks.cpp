// The one-pass key block reader of the colon listing and the trust graph.
#include "keyring/key_blocks.h"

#include <algorithm>

#include "keyring/find_key.h"

namespace zuk {

namespace {

// The packet a following trust packet belongs to.
enum class TrustOwner { none, key, userid, signature };

// Hands the gathered block to the visitor, the file position kept for the walk.
int visit_block(BufferedFile& f, const KeyBlock& block, const std::function<int(BufferedFile&, const KeyBlock&)>& visit) {
    // When a new key ends the block, this position is already past that new key's packet, which is
    // where the walk must resume.
    long at = buffered_tell(f);
    int result = visit(f, block);
    buffered_seek(f, at);
    return result;
}

// Resetting the whole block first keeps user IDs and trust of the previous key out of this one. An
// unreadable key keeps bits 0 and a zero fingerprint.
void start_block(BufferedFile& f, const ListedPacket& p, mp_unit* n, const mp_unit* e, KeyBlock& block) {
    block = KeyBlock{};
    note_listed_key(f, p, n, e, block.key);
    if (!block.key.bad) {
        block.bits = mpr_bits_used(n);
        key_fingerprint(n, e, block.fingerprint);
    }
}

// The back() calls rely on the walk setting owner to userid or signature only just after pushing
// such an element. With owner none the byte is dropped.
void store_trust(KeyBlock& block, TrustOwner owner, uint8_t trust) {
    bool* has = nullptr;
    uint8_t* byte = nullptr;
    if (owner == TrustOwner::key) {
        has = &block.has_trust;
        byte = &block.trust;
    } else if (owner == TrustOwner::userid) {
        has = &block.userids.back().has_trust;
        byte = &block.userids.back().trust;
    } else if (owner == TrustOwner::signature) {
        has = &block.userids.back().signatures.back().has_trust;
        byte = &block.userids.back().signatures.back().trust;
    }
    if (!has) return;
    *has = true;
    *byte = trust;
}

}  // namespace

int walk_key_blocks(BufferedFile& f, const std::string& keyring, const std::string& select,
                    const std::function<int(BufferedFile&, const KeyBlock&)>& visit) {
    // Both registers outlive a single packet: user IDs are matched against the numbers of the key
    // read before them.
    mp_register n = {0}, e = {0};
    ListedPacket p;
    KeyBlock block;
    bool in_block = false;
    TrustOwner owner = TrustOwner::none;
    int walk;
    while ((walk = listing_read(f, keyring, n, e, p)) == 1) {
        if (is_key_packet_type(p.ctb)) {
            // A block is known to be complete only when the next key appears. It is handed over
            // before start_block overwrites it, though n, e and p already belong to the new key.
            if (in_block) {
                if (int stop = visit_block(f, block, visit)) return stop;
            }
            start_block(f, p, n, e, block);
            in_block = true;
            owner = TrustOwner::key;
        } else if (!in_block || is_comment_ctb(p.ctb)) {
            // A comment leaves owner alone, so a trust packet after it still reaches the packet
            // before the comment.
            continue;
        } else if (p.ctb == KEY_CTB_TRUST) {
            store_trust(block, owner, p.trust);
            // Only the first trust packet after an owner counts; a second in a row is ignored.
            owner = TrustOwner::none;
        } else if (p.ctb == KEY_CTB_USER_ID) {
            BlockUserId uid;
            if (p.status == KR_OK) {
                uid.text = userid_text(p.userid);
                uid.matches = userid_matches(uid.text, select, n, e);
            }
            // An unreadable user ID is added too, with empty text and no match, so that its
            // signatures do not land on the user ID before it.
            block.userids.push_back(std::move(uid));
            owner = TrustOwner::userid;
        } else if (is_signature_ctb(p.ctb) && !block.userids.empty()) {
            BlockSignature sig;
            sig.pos = p.pos;
            sig.readable = p.status == KR_OK;
            std::copy(p.sig_keyid, p.sig_keyid + KEYFRAGSIZE, sig.signer);
            block.userids.back().signatures.push_back(sig);
            owner = TrustOwner::signature;
        } else {
            // A signature ahead of the first user ID ends here, and its trust byte must not be
            // taken for the key's.
            owner = TrustOwner::none;
        }
    }
    if (walk < 0) return walk;
    // No key follows the last block to trigger its visit, so it is handed over here; a read
    // failure above returns without visiting it.
    return in_block ? visit_block(f, block, visit) : 0;
}

}  // namespace zuk
