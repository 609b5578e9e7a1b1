// Inserting a user ID packet into a keyring through a working file beside it.
#include "keyring/edit_key_userid.h"

#include <cstdio>

#include "keyring/key_packets.h"
#include "support/files.h"
#include "support/tempfiles.h"

namespace zuk {

// Adds a user ID packet by copying the keyring to a work file with the new packet placed at the
// given offset, then swapping that copy in. The ring is first walked packet by packet and must end
// cleanly at end of file, so a damaged ring is refused before a work file is made.
bool keyring_is_readable(const std::string& keyring) {
    FILE* f = fopen(keyring.c_str(), "rb");
    if (!f) return false;
    int status;
    uint8_t ctb = 0;
    while ((status = skip_keyring_packet(f, &ctb)) == KR_OK) {
    }
    bool whole = status == KR_EOF && !ferror(f);
    fclose(f);
    return whole;
}

int insert_userid(const std::string& keyring, const uint8_t* userid, long offset) {
    if (!keyring_is_readable(keyring)) return -1;
    set_output_place(keyring);
    std::string work = tempfile(0);
    if (work.empty()) return -1;
    FILE* ring = fopen(keyring.c_str(), "rb");
    FILE* out = fopen(work.c_str(), "wb");
    int status = ring && out ? copy_bytes_at(ring, out, offset, 0) : -1;
    if (status == 0 && ftell(ring) != offset) status = -1;  // the keyring is shorter than offset
    if (status == 0) {
        putc(KEY_CTB_USER_ID, out);
        // userid is length-prefixed, and its first byte doubles as the packet's length.
        putc(userid[0], out);
        fwrite(userid + 1, 1, userid[0], out);
        write_trust_packet(out, 0x03);
        status = copy_bytes(ring, out, COPY_ALL);
    }
    if (ring && ferror(ring)) status = -1;
    if (ring) fclose(ring);
    if (out) {
        if (check_write_error(out) != 0) status = -1;
        fclose(out);
    }
    // A failure at an earlier step skips the swap and removes the work file.
    if (status == 0 && replace_with_backup(work, keyring) == 0) return 0;
    rmtemp(work);
    return -1;
}

}  // namespace zuk
