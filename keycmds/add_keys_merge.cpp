// Merging a key that the keyring already holds: a compromise certificate,
// new user IDs, and new or newer key signatures from the key file are woven
// into the keyring's key block; nothing of the keyring is lost except
// signatures replaced by verified newer ones.
#include "keycmds/add_keys_merge.h"

#include <cstring>
#include <set>

#include "keycmds/add_keys_verify.h"
#include "keyring/describe_key.h"
#include "keyring/key_packets.h"
#include "keyring/userid_table.h"
#include "packets/sigcheck.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// The next user ID at or after i, or end.
size_t next_userid(const RingTable& t, size_t i, size_t end) {
    while (i < end && t.packets[i].ctb != KEY_CTB_USER_ID) ++i;
    return i;
}

int write_one(FILE* out, const RingPacket& p, bool trust_after) {
    if (fwrite(p.raw.data(), 1, p.raw.size(), out) != p.raw.size()) return -1;
    if (trust_after) write_trust_packet(out, 0);
    return 0;
}

}  // namespace

int merge_signatures(const MergeSource& src, size_t file_key, size_t file_uid, size_t file_end,
                     const MergeTarget& ring, size_t ring_uid, size_t ring_end, bool public_key,
                     const uint8_t* key_id, FILE* out, MergeCounters& counts) {
    const RingTable& ft = *src.table;
    const RingTable& rt = *ring.table;
    const std::string& uid = rt.packets[ring_uid].userid;
    const RingPacket& file_keypkt = ft.packets[file_key];

    // The user ID and its trust packet, up to its first signature.
    size_t first_sig = ring_uid + 1;
    while (first_sig < ring_end && !is_signature_ctb(rt.packets[first_sig].ctb)) ++first_sig;
    if (write_packets(out, rt, ring_uid, first_sig) != 0) return -1;

    std::set<size_t> replaced;
    for (size_t i = file_uid + 1; i < file_end; ++i) {
        const RingPacket& sig = ft.packets[i];
        if (!is_signature_ctb(sig.ctb) || sig.status != KR_OK) continue;
        long old = -1;
        for (size_t j = first_sig; j < ring_end; ++j) {
            const RingPacket& r = rt.packets[j];
            if (is_signature_ctb(r.ctb) && r.status == KR_OK &&
                memcmp(r.sig_keyid, sig.sig_keyid, KEYFRAGSIZE) == 0) {
                old = long(j);
                break;
            }
        }
        const char* signer = lookup_user_id(sig.sig_keyid);
        const std::string shown_uid = shown_text(uid);
        if (old < 0) {
            if (signer) {
                msg("New signature from %s\n", signer);
                msg("on userid \"%s\"\n", shown_uid.c_str());
            } else {
                msg("New signature from keyID %s on userid \"%s\"\n", key_id_text(sig.sig_keyid),
                    shown_uid.c_str());
            }
            ++counts.signatures;
            if (settings().BATCHMODE) announce_updated_key(key_id_text(key_id));
            if (write_one(out, sig, public_key) != 0) return -1;
            continue;
        }
        const RingPacket& r = rt.packets[size_t(old)];
        uint32_t ring_time = sig_time(r), file_time = sig_time(sig);
        if (settings().verbose)
            msg_raw("ring: %lx  key: %lx\n", (unsigned long)ring_time, (unsigned long)file_time);
        if (ring_time >= file_time || replaced.count(size_t(old))) continue;
        if (!signer) {
            // The signer is unknown, so the newer signature cannot be checked:
            // the older one stays.
            msg("Replacing signature from keyID %s on userid \"%s\"\n", key_id_text(sig.sig_keyid),
                shown_uid.c_str());
            continue;
        }
        std::string signer_name = signer;
        msg("Verifying signature from %s\n", signer_name.c_str());
        msg("on userid \"%s\"\n", shown_uid.c_str());
        std::string signer_userid;
        uint32_t ts = 0;
        uint8_t cls = 0;
        int status = check_key_signature(*src.file, file_keypkt.pos, int(file_keypkt.raw.size()), uid,
                                         *src.file, sig.pos, ring.name, signer_userid, ts, cls, src.signers);
        if (status != SIGCHK_GOOD) {
            msg("Verification Failed\n");
            continue;
        }
        msg("Replacing signature from %s\n", signer_name.c_str());
        msg("on userid \"%s\"\n", shown_uid.c_str());
        replaced.insert(size_t(old));
        ++counts.signatures;
        if (write_one(out, sig, public_key) != 0) return -1;
    }

    // The surviving old signatures, each replaced one left out with its trust packet.
    for (size_t j = first_sig; j < ring_end; ++j) {
        if (replaced.count(j)) {
            if (j + 1 < ring_end && rt.packets[j + 1].ctb == KEY_CTB_TRUST) ++j;
            continue;
        }
        if (write_one(out, rt.packets[j], false) != 0) return -1;
    }
    return 0;
}

int merge_key(const MergeSource& src, size_t file_block, const MergeTarget& ring, size_t ring_block,
              FILE* out, MergeCounters& counts) {
    const RingTable& ft = *src.table;
    const RingTable& rt = *ring.table;
    const RingBlock& fb = ft.blocks[file_block];
    const RingBlock& rb = rt.blocks[ring_block];
    const RingPacket& ring_key = rt.packets[rb.key];
    const bool public_key = ring_key.ctb == KEY_CTB_PUBLIC;
    const size_t fend = usable_end(ft, fb);

    // 1. The keyring's key packet and what follows it up to its first user ID.
    size_t ring_first_uid = next_userid(rt, rb.key + 1, rb.end);
    bool compromised = false;
    for (size_t i = rb.key + 1; i < ring_first_uid; ++i)
        if (is_signature_ctb(rt.packets[i].ctb)) compromised = true;
    if (write_packets(out, rt, rb.key, ring_first_uid) != 0) return -1;

    // 2. A compromise certificate the key file brings.
    size_t file_first_uid = next_userid(ft, fb.key + 1, fend);
    if (!compromised) {
        for (size_t i = fb.key + 1; i < file_first_uid; ++i) {
            const RingPacket& sig = ft.packets[i];
            if (!is_signature_ctb(sig.ctb)) continue;
            if (revocation_verifies(src, fb, sig, ring.name)) {
                if (write_one(out, sig, false) != 0) return -1;
                ++counts.revocations;
                if (settings().BATCHMODE) describe_key(*ring.file, ring_key.pos, DESCRIBE_UPDATED_ONLY);
            }
            break;
        }
    }

    auto ring_has = [&](const std::string& uid) {
        for (size_t i = ring_first_uid; i < rb.end; ++i)
            if (rt.packets[i].ctb == KEY_CTB_USER_ID && rt.packets[i].status == KR_OK &&
                rt.packets[i].userid == uid)
                return true;
        return false;
    };
    auto file_uid_of = [&](const std::string& uid) -> long {
        for (size_t i = file_first_uid; i < fend; ++i)
            if (ft.packets[i].ctb == KEY_CTB_USER_ID && ft.packets[i].userid == uid) return long(i);
        return -1;
    };

    // 3. The keyring's user IDs, each merged with the same one of the key file.
    for (size_t u = ring_first_uid; u < rb.end;) {
        size_t uend = next_userid(rt, u + 1, rb.end);
        long fu = rt.packets[u].status == KR_OK ? file_uid_of(rt.packets[u].userid) : -1;
        int status;
        if (fu >= 0)
            status = merge_signatures(src, fb.key, size_t(fu), next_userid(ft, size_t(fu) + 1, fend), ring,
                                      u, uend, public_key, rb.keyid, out, counts);
        else
            status = write_packets(out, rt, u, uend);
        if (status != 0) return -1;
        u = uend;
    }

    // 4. New user IDs, with the signatures that follow them in the key file,
    // after the keyring's own: the owner's primary user ID stays first.
    for (size_t u = file_first_uid; u < fend; u = next_userid(ft, u + 1, fend)) {
        const std::string& uid = ft.packets[u].userid;
        if (ring_has(uid)) continue;
        msg("\n");
        msg("New userid: \"%s\".\n", shown_text(uid).c_str());
        msg("\nWill be added to the following key:\n");
        describe_key(*ring.file, ring_key.pos, 0);
        msg("\nAdd this userid (y/N)? ");
        bool yes;
        if (settings().BATCHMODE) {
            yes = true;
            msg("\n");
            describe_key(*ring.file, ring_key.pos, DESCRIBE_UPDATED_ONLY);
        } else {
            yes = get_yes_no("add_new_user_id", 'n');
        }
        if (!yes) continue;
        ++counts.userids;
        if (write_one(out, ft.packets[u], public_key) != 0) return -1;
        size_t uend = next_userid(ft, u + 1, fend);
        for (size_t i = u + 1; i < uend; ++i)
            if (is_signature_ctb(ft.packets[i].ctb) && write_one(out, ft.packets[i], public_key) != 0)
                return -1;
    }
    return 0;
}

}  // namespace zuk
