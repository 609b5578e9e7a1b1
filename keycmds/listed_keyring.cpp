// What a listing reads: a keyring as it is, standard input kept in a
// working file, or the keys of an armored key file decoded into one.
#include "keycmds/listed_keyring.h"

#include "armor/armor.h"
#include "format/framing.h"
#include "keyring/keyring_messages.h"
#include "support/copies.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// A keyring is binary packets: its first byte has the top bit set. A text
// file that holds an armored block is a key file in armor.
bool armored(const std::string& name) {
    uint8_t first = 0;
    read_file_head(name, &first, 1);
    return !(first & 0x80) && armor_follows(name, 0);
}

// The decoded blocks of the armored file `name`, one after the other, in
// the working file keys -> 0, or -1 or TEMP_CANNOT_CREATE.
int decode_armored_keys(const std::string& name, const std::string& keys) {
    FileHandle out = open_file(keys, "wb");
    if (!out) return -1;
    armor_place place;
    while (armor_follows(name, place)) {
        std::string block;
        if (int made = tempfile(TMP_WIPE | TMP_SCRATCH, block); made != TEMP_OK) return run_end_or(made, -1);
        int status = de_armor_file(name, block, place);
        if (status == 0) {
            FileHandle in = open_file(block, "rb");
            status = in ? copy_bytes(in.get(), out.get(), COPY_ALL) : -1;
        }
        rmtemp(block);
        if (status != 0) return run_end_or(status, -1);
    }
    return check_write_error(out.get()) == 0 && out.close() == 0 ? 0 : -1;
}

// A new working file in the record -> TEMP_OK, or a status of tempfile
// (the record untouched).
int make_working(ListedKeyring& listed) {
    int made = tempfile(TMP_WIPE | TMP_SCRATCH, listed.path);
    listed.working = made == TEMP_OK;
    return made;
}

}  // namespace

ListedKeyring::~ListedKeyring() {
    if (working) rmtemp(path);
}

int settle_listed_keyring(const std::string& name, ListedKeyring& listed) {
    listed.path = name;
    if (name == "-") {
        int made = make_working(listed);
        if (ends_run(made)) return made;
        if (made != TEMP_OK || stdin_to_file(listed.path) != 0) {
            msg("\n\aError: cannot read '%s'.\n", "standard input");
            return -1;
        }
    }
    if (!path_exists(listed.path) || !armored(listed.path)) return 0;
    const std::string source = listed.path;
    ListedKeyring decoded;
    int decoded_status = make_working(decoded);
    if (decoded_status == TEMP_OK) decoded_status = decode_armored_keys(source, decoded.path);
    if (ends_run(decoded_status)) return decoded_status;
    if (decoded_status != 0) {
        unreadable_key_file_msg(name);
        return -1;
    }
    if (listed.working) rmtemp(listed.path);
    listed.path = decoded.path;
    listed.working = true;
    decoded.working = false;
    return 0;
}

}  // namespace zuk
