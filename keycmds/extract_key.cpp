// Extracting keys into a key file: the key packet with its user IDs and
// signatures, without trust or comment packets, so that an extracted key
// carries no trust information. The output is built in a working file and
// moved into place only when complete.
#include "keycmds/extract_key.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#include "armor/armor.h"
#include "keycmds/add_keys_table.h"
#include "keyring/find_key.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/list_keys.h"
#include "keyring/ring_skim.h"
#include "keyring/trust_bytes.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/scope_guard.h"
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

// One extraction: the keyring's packets, the one key asked for (none when
// all keys go), and an existing keyring the key is appended to.
struct Extraction {
    bool one_key = false;
    long key_pos = -1;                   // the one key's packet
    uint8_t keyid[KEYFRAGSIZE] = {0};    // its key ID; zeros when its packet cannot be read
    RingSkim skim;                       // the keyring skimmed for the one key, or for all
    RingTable ring;
    RingTable existing;
    bool append = false;
};

// Finds the one key asked for and notes where it is -> 0; KEY_NOT_FOUND or
// KEY_AMBIGUOUS (reported); -1 when the keyring cannot be read. A skim
// first tells whether a search for a second key is needed at all.
int find_extracted_key(const std::string& select, const std::string& keyring, Extraction& x) {
    msg(", userid \"%s\".\n", select.c_str());
    if (skim_ring(keyring, select, x.skim) != 0) x.skim = RingSkim{};
    mp_register n, e;
    int key_len = 0;
    int status = find_key_to_act_on(FIND_INCLUDE_DISABLED | skim_find_flags(x.skim), select, keyring, &x.key_pos,
                                    &key_len, nullptr, n, e);
    if (status == KEY_NOT_FOUND || status == KEY_AMBIGUOUS) return status;
    if (!kr_can_step_over(status)) return -1;  // keyring unreadable
    if (status == 0) key_id_of(n, x.keyid);
    return 0;
}

// Reads into table the block of the one key to extract, the key packet at
// key_pos. Of a plain keyring the skim knows where the block ends: it is
// read alone. Otherwise a scan reads every packet of the keyring as a whole
// table would, with the same messages and statuses, but keeps only where
// the blocks lie. Either way the memory taken is the block's, not the
// keyring's -> 0 or a status as read_ring_table.
int read_extracted_block(const std::string& keyring, const Extraction& x, RingTable& table) {
    if (skim_found(x.skim, x.key_pos)) return read_skimmed_block(keyring, x.skim, table);
    RingScan scan;
    int status = scan_ring(keyring, scan, false);
    if (status != 0) return status;
    for (const ScannedBlock& b : scan.blocks) {
        if (b.key_pos != x.key_pos) continue;
        BufferedFileHandle f = open_buffered_reader(keyring, false);
        return f ? read_scanned_block(*f, b, table) : -1;
    }
    // A key whose packet cannot be read has no place in the scan: the whole
    // keyring then, without the messages the scan has given.
    return read_ring_table(keyring, table, true);
}

// True when all keys go and the skim found the keyring plain: it is then
// read as the keys are written, never as a whole.
bool streams_all_keys(const Extraction& x) { return !x.one_key && x.skim.plain; }

// The key file's name, asked for when none was given, with ".zuk" added
// when it has no extension; empty when no name is given.
std::string key_file_name(const std::string& given) {
    std::string key_file = given;
    if (key_file.empty()) {
        msg("\n");
        msg("Extract the above key into which file?");
        msg(" ");
        if (settings().BATCHMODE) return "";
        key_file = get_line_text("output_name", 252);
        if (key_file.empty()) return "";
    }
    add_ext_if_none(key_file, ".zuk");
    return key_file;
}

// An existing plain output: a keyring gains the key, anything else is
// overwritten only with leave. An empty file has nothing to lose. 0 to go
// on, -1 to stop.
int settle_existing_key_file(const std::string& key_file, Extraction& x) {
    int readable = read_ring_table(key_file, x.existing);
    if (x.one_key && readable == 0 && !x.existing.blocks.empty()) {
        if (find_block(x.existing, x.keyid) >= 0) {
            msg("Key ID %s is already included in key ring '%s'.\n", key_id_text(x.keyid), key_file.c_str());
            return -1;
        }
        if (!append_kind_fits(x.existing, x.ring, x.key_pos, key_file)) return -1;
        x.append = true;
    } else if (!(readable == 0 && x.existing.packets.empty())) {
        if (readable != 0) unreadable_key_file_msg(key_file);
        if (!settings().FORCE) {
            msg("\n\aOutput file '%s' already exists.  Overwrite (y/N)? ", key_file.c_str());
            if (!get_yes_no("overwrite", 'n')) return -1;
        }
    }
    return 0;
}

// Writes the keys to extract of the blocks of t -> 0, or -1; written
// counts the keys.
int write_extracted_blocks(FILE* out, const Extraction& x, const RingTable& t, int& written) {
    for (const RingBlock& b : t.blocks) {
        if (x.one_key ? t.packets[b.key].pos != x.key_pos : block_disabled(t, b)) continue;
        // A keyring with trust packets gets them for the new key too, so
        // that every key command can go on reading it.
        if (write_key_packets(out, t, b.key, b.end, x.append && has_trust_packets(x.existing)) != 0) return -1;
        ++written;
    }
    return 0;
}

// Writes the existing keyring when appending, then the keys to extract,
// into the working file -> 0, or -1; written counts the keys. All keys of a
// plain keyring are read as they are written, a run of blocks at a time.
int write_extracted_keys(const Extraction& x, const std::string& keyring, const std::string& work,
                         const std::string& key_file, int& written) {
    FileHandle out = open_file(work, "wb");
    if (!out) {
        cant_create_key_file_msg(key_file);
        return -1;
    }
    int status = x.append ? write_packets(out.get(), x.existing, 0, x.existing.packets.size()) : 0;
    if (status == 0 && streams_all_keys(x)) {
        status = for_each_skimmed_run(keyring, x.skim, [&](const RingTable& run) {
            return write_extracted_blocks(out.get(), x, run, written);
        });
    } else if (status == 0) {
        status = write_extracted_blocks(out.get(), x, x.ring, written);
    }
    if (check_write_error(out.get()) != 0 || status != 0) status = -1;
    out.close();
    return status;
}

// Moves the finished working file to the key file's place -> 0, or -1.
int install_key_file(const std::string& work, const std::string& key_file) {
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
        cant_create_key_file_msg(key_file);
        return -1;
    }
    forget_tempfile(work);
    return 0;
}

}  // namespace

int extract_key(const std::string& select, const std::string& key_file_in,
                const std::string& keyring_in, bool armor, bool for_stdout) {
    std::string keyring = keyring_in;
    add_ext_if_none(keyring, ".zuk");
    if (!open_file(keyring, "rb")) {
        cant_open_keyring_msg(keyring);
        return -1;
    }

    Extraction x;
    x.one_key = !select.empty() && select != "*";
    msg("\nExtracting from key ring: '%s'", keyring.c_str());
    if (x.one_key) {
        int found = find_extracted_key(select, keyring, x);
        if (found != 0) return found;
    } else {
        msg("\n");
        if (skim_ring(keyring, "", x.skim) != 0) x.skim = RingSkim{};
    }
    int read = x.one_key ? read_extracted_block(keyring, x, x.ring)
               : streams_all_keys(x) ? 0
                                     : read_ring_table(keyring, x.ring);
    if (read != 0) {
        unreadable_key_file_msg(keyring);
        return -1;
    }

    std::string key_file = key_file_name(key_file_in);
    if (key_file.empty()) return -1;
    std::string shown = key_file;
    if (armor) replace_ext(shown, ".asc");
    // A plain key file that exists may be a keyring the key is added to: a
    // change to it like any other, under its lock from before it is read.
    std::optional<KeyringChange> change;
    if (!armor && !for_stdout && path_exists(key_file)) {
        change.emplace(key_file);
        if (change->status() != 0) return change->status();
        if (settle_existing_key_file(key_file, x) != 0) return -1;
    }

    set_output_place(armor ? std::string() : key_file);
    std::string work;
    if (int made = tempfile(TMP_WIPE, work); made != TEMP_OK) return run_end_or(made, -1);
    ScopeGuard remove_work([&work] { rmtemp(work); });
    int written = 0;
    if (write_extracted_keys(x, keyring, work, key_file, written) != 0) return -1;

    std::string result = key_file;
    if (armor) {
        // Every name typed at the overwrite question is tested again, so
        // that no existing file is written over without the user's word.
        result = ask_output_name(shown, false, true);
        if (result.empty()) return EXTRACT_NO_OUTPUT_NAME;
        // The armor's working file goes beside the key file, so that it
        // takes the name in one step.
        set_output_place(result);
        int armored = armor_file(work, result, "", "", written == 1 ? list_keys_for_armor : nullptr);
        if (armored == ARMOR_NO_OUTPUT_NAME) return EXTRACT_NO_OUTPUT_NAME;
        if (armored != 0) return run_end_or(armored, -1);
    } else {
        if (change)
            if (int committed = change->commit_unchanged(); committed != 0) return committed;
        if (install_key_file(work, key_file) != 0) return -1;
        remove_work.dismiss();
    }
    if (for_stdout)
        msg("\nKey extracted to standard output.\n");
    else
        msg("\nKey extracted to file '%s'.\n", result.c_str());
    return 0;
}

}  // namespace zuk
