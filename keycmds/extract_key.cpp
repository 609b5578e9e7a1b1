// Extracting keys into a key file: the key packet with its user IDs and
// signatures, without trust or comment packets, so that an extracted key
// carries no trust information. The output is built in a working file and
// moved into place only when complete.
#include "keycmds/extract_key.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "armor/armor.h"
#include "keycmds/add_keys_table.h"
#include "keyring/find_key.h"
#include "keyring/list_keys.h"
#include "keyring/trust_bytes.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

bool block_disabled(const RingTable& t, const RingBlock& b) {
    size_t i = b.key + 1;
    return i < b.end && t.packets[i].ctb == KEY_CTB_TRUST && (t.packets[i].trust & KC_DISABLED);
}

// True when the keyring holds trust packets (a public keyring, as against
// a key file of extracted keys).
bool has_trust_packets(const RingTable& t) {
    for (const RingPacket& p : t.packets)
        if (p.ctb == KEY_CTB_TRUST) return true;
    return false;
}

// True when the key at key_pos of t is of the kind of the keys of the
// existing keyring it is to be appended to; else says why not.
bool append_kind_fits(const RingTable& existing, const RingTable& t, long key_pos, const std::string& key_file) {
    uint8_t kind = existing.packets[existing.blocks[0].key].ctb;
    for (const RingBlock& b : t.blocks) {
        if (t.packets[b.key].pos != key_pos || t.packets[b.key].ctb == kind) continue;
        msg(kind == KEY_CTB_PUBLIC ? "\n\aKey ring '%s' holds public keys: a secret key cannot be added to it.\n"
                                   : "\n\aKey ring '%s' holds secret keys: a public key cannot be added to it.\n",
            key_file.c_str());
        return false;
    }
    return true;
}

}  // namespace

int extract_key(const std::string& select, const std::string& key_file_in,
                const std::string& keyring_in, bool armor) {
    Settings& s = settings();
    std::string keyring = keyring_in;
    add_ext_if_none(keyring, ".zuk");
    FILE* probe = fopen(keyring.c_str(), "rb");
    if (!probe) {
        msg("\n\aCan't open key ring file '%s'\n", keyring.c_str());
        return -1;
    }
    fclose(probe);

    const bool one_key = !select.empty() && select != "*";
    long key_pos = -1;
    uint8_t keyid[KEYFRAGSIZE] = {0};
    msg("\nExtracting from key ring: '%s'", keyring.c_str());
    if (one_key) {
        msg(", userid \"%s\".\n", select.c_str());
        uint8_t userid[256];
        set_userid(userid, select);
        mp_register n, e;
        int key_len = 0;
        std::string ring = keyring;
        int status = find_key(FIND_QUIET | FIND_SHOW | FIND_INCLUDE_DISABLED, ring, &key_pos, &key_len,
                              nullptr, nullptr, userid, n, e);
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH) return -1;  // keyring unreadable
        if (status != 0 && status != KR_MALFORMED && status != KR_UNSUPPORTED) {
            msg("\n\aKey not found in key ring '%s'.\n", keyring.c_str());
            return 1;
        }
        if (status == 0) key_id_of(n, keyid);
    } else {
        msg("\n");
    }

    RingTable t;
    if (read_ring_table(keyring, t) != 0) {
        msg("\n\aCould not read key from file '%s'.\n", keyring.c_str());
        return -1;
    }

    std::string key_file = key_file_in;
    if (key_file.empty()) {
        msg("\n");
        msg("Extract the above key into which file?");
        msg(" ");
        if (s.BATCHMODE) return -1;
        key_file = get_line_text(252);
        if (key_file.empty()) return -1;
    }
    add_ext_if_none(key_file, ".zuk");
    std::string shown = key_file;
    if (armor) replace_ext(shown, ".asc");

    // An existing plain output: a keyring gains the key, anything else is
    // overwritten only with leave. An empty file has nothing to lose.
    bool append = false;
    RingTable existing;
    if (!armor && path_exists(key_file)) {
        int readable = read_ring_table(key_file, existing);
        if (one_key && readable == 0 && !existing.blocks.empty()) {
            if (find_block(existing, keyid) >= 0) {
                msg("Key ID %s is already included in key ring '%s'.\n", key_id_text(keyid),
                    key_file.c_str());
                return -1;
            }
            if (!append_kind_fits(existing, t, key_pos, key_file)) return -1;
            append = true;
        } else if (!(readable == 0 && existing.packets.empty())) {
            if (readable != 0) msg("\n\aCould not read key from file '%s'.\n", key_file.c_str());
            if (!s.FORCE) {
                msg("\n\aOutput file '%s' already exists.  Overwrite (y/N)? ", key_file.c_str());
                if (!get_yes_no('n')) return -1;
            }
        }
    }

    set_output_place(armor ? std::string() : key_file);
    std::string work = tempfile(TMP_WIPE);
    if (work.empty()) return -1;
    FILE* out = fopen(work.c_str(), "wb");
    if (!out) {
        msg("\n\aUnable to create key file '%s'.\n", key_file.c_str());
        rmtemp(work);
        return -1;
    }
    int status = append ? write_packets(out, existing, 0, existing.packets.size()) : 0;
    int written = 0;
    for (const RingBlock& b : t.blocks) {
        if (status != 0) break;
        if (one_key ? t.packets[b.key].pos != key_pos : block_disabled(t, b)) continue;
        // A keyring with trust packets gets them for the new key too, so
        // that every key command can go on reading it.
        status = write_key_packets(out, t, b.key, b.end, append && has_trust_packets(existing));
        ++written;
    }
    if (check_write_error(out) != 0) status = -1;
    fclose(out);
    if (status != 0) {
        rmtemp(work);
        return -1;
    }

    std::string result = key_file;
    if (armor) {
        // Every name typed at the overwrite question is tested again, so
        // that no existing file is written over without the user's word.
        result = ask_output_name(shown, false, true);
        if (result.empty()) {
            rmtemp(work);
            usage_exit();
        }
        status = armor_file(work, result, "", "", written == 1 ? list_keys_for_armor : nullptr);
        rmtemp(work);
        if (status != 0) return -1;
    } else {
        // Working files are private; the key file gets the mode an existing
        // file had, else the usual one for a new file.
        struct stat st;
        mode_t mode;
        if (stat(key_file.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        chmod(work.c_str(), mode);
        // A key file reached through a symbolic link stays a link.
        if (rename(work.c_str(), resolve_links(key_file).c_str()) != 0) {
            msg("\n\aUnable to create key file '%s'.\n", key_file.c_str());
            rmtemp(work);
            return -1;
        }
        forget_tempfile(work);
    }
    msg("\nKey extracted to file '%s'.\n", result.c_str());
    return 0;
}

}  // namespace zuk
