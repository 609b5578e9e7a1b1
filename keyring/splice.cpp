// Splicing a file into a keyring: the keyring is rewritten into a working
// file beside it, which then replaces it (the old one kept as the backup).
#include "keyring/splice.h"

#include <cstdio>

#include "support/files.h"
#include "support/run_status.h"
#include "support/tempfiles.h"

namespace zuk {

int splice_keyring(const std::string& source, const std::string& keyring, long offset,
                   long replaced, long count) {
    set_output_place(keyring);
    std::string work;
    if (int made = tempfile(TMP_WIPE, work); made != TEMP_OK) return run_end_or(made, -1);
    FILE* ring = fopen(keyring.c_str(), "rb");
    FILE* out = fopen(work.c_str(), "wb");
    FILE* src = fopen(source.c_str(), "rb");
    int status = ring && out && src ? 0 : -1;
    if (status == 0) status = copy_bytes_at(ring, out, offset, 0);
    if (status == 0 && ftell(ring) != offset) status = -1;  // the keyring is shorter than offset
    if (status == 0) status = copy_bytes(src, out, count < 0 ? COPY_ALL : count);
    if (status == 0 && fseek(ring, offset + replaced, SEEK_SET) != 0) status = -1;
    if (status == 0) status = copy_bytes(ring, out, COPY_ALL);
    if (ring && ferror(ring)) status = -1;
    if (src && ferror(src)) status = -1;
    if (ring) fclose(ring);
    if (src) fclose(src);
    if (out) {
        if (check_write_error(out) != 0) status = -1;
        fclose(out);
    }
    if (status == 0 && replace_with_backup(work, keyring) == 0) return 0;
    rmtemp(work);
    return -1;
}

}  // namespace zuk
