// Inserting a user ID packet into a keyring: spliced in through a working
// file beside it that replaces the keyring.
#include "keycmds/edit_key_userid.h"

#include <cstdio>

#include "keyring/key_packets.h"
#include "keyring/splice.h"
#include "support/buffered_file.h"
#include "support/files.h"
#include "support/run_status.h"
#include "support/tempfiles.h"

namespace zuk {

bool keyring_is_readable(const std::string& keyring) {
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) return false;
    int status;
    uint8_t ctb = 0;
    while ((status = skip_keyring_packet(*f, &ctb)) == KR_OK) {
    }
    return status == KR_EOF && !f->failed;
}

int insert_userid(const std::string& keyring, const uint8_t* userid, long offset) {
    if (!keyring_is_readable(keyring)) return -1;
    // The two packets go into a small working file that is spliced in.
    set_output_place(keyring);
    std::string packets;
    if (int made = tempfile(0, packets); made != TEMP_OK) return run_end_or(made, -1);
    FILE* out = fopen(packets.c_str(), "wb");
    int status = out ? 0 : -1;
    if (out) {
        putc(KEY_CTB_USER_ID, out);
        putc(userid[0], out);
        fwrite(userid + 1, 1, userid[0], out);
        write_trust_packet(out, 0x03);
        if (check_write_error(out) != 0) status = -1;
        fclose(out);
    }
    if (status == 0) status = splice_keyring(packets, keyring, offset, 0, -1);
    rmtemp(packets);
    return status;
}

}  // namespace zuk
