// Checking the key signatures of a keyring: each result is shown, recorded
// in the signature's trust byte in place, and bad signatures are offered for
// removal through a working file that replaces the keyring.
//
// The checks are independent of each other, so the arithmetic of each runs
// on worker threads while the walk reads on. Everything that depends on the
// order of the keyring stays on the walk's thread: the walk prepares each
// check (reading the signature and finding its signer) and records what it
// writes meanwhile; the results are then applied (printed, recorded in the
// trust byte, marked for removal) one by one in keyring order, with the
// recorded text between them, so that what comes out is what one thread
// gives.
#include <cstring>
#include <memory>
#include <optional>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "format/framing.h"
#include "keycmds/check_result_line.h"
#include "keycmds/keycheck.h"
#include "keycmds/listed_signature.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/list_keys.h"
#include "keyring/listing_walk.h"
#include "keyring/trust_bytes.h"
#include "keyring/userid_table.h"
#include "packets/sigcheck.h"
#include "support/alloc.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/batch_queue.h"
#include "support/pager.h"
#include "support/recorded_output.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/scope_guard.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// Walks the packet structure to its end without changing anything: a
// keyring that cannot be read through is refused before any trust byte of
// it is rewritten. Skipping alone passes a trust packet of the wrong
// length, which the check's walk would stop at, so that is refused here too.
int keyring_readable(BufferedFile& f) {
    uint8_t ctb = 0;
    int status;
    long pos = 0;
    while ((status = skip_keyring_packet(f, &ctb)) == KR_OK) {
        long next = buffered_tell(f);
        if (ctb == KEY_CTB_TRUST && next - pos != 3) {
            status = KR_BAD_LENGTH;
            break;
        }
        pos = next;
    }
    buffered_seek(f, 0);
    return status == KR_EOF ? 0 : status;
}

// A signature on its way through the check: its prepared check and, once
// finished, its result line; where its packet and trust packet are; and
// how much of its batch's recorded text comes out before its result.
struct PendingSignature {
    listed_signature_check check;
    std::string line;
    long pos = 0, trust_pos = 0, after_trust = 0;
    uint8_t trust = 0;
    uint8_t sig_keyid[KEYFRAGSIZE] = {};
    size_t text_before = 0;
};

// A batch of signatures and the text recorded from the end of the batch
// before it to its own end. Batches are used again: their vectors and
// strings keep their room.
struct CheckBatch {
    std::vector<PendingSignature> sigs{KEY_CHECKS_A_BATCH};
    size_t count = 0;
    recorded_text text;
    const check_result_texts* texts = nullptr;
    result_line_parts shown;  // the worker's, kept from the lines before

    // A worker's part: the arithmetic of each check, and its result line.
    void run() {
        for (size_t i = 0; i < count; ++i) {
            PendingSignature& s = sigs[i];
            finish_listed_signature(s.check);
            s.line.clear();
            append_result_line(s.line, *texts, shown, s.check.status, s.check.sig_class, s.sig_keyid,
                               s.check.time, s.check.signer);
        }
    }
    void reset() {
        count = 0;
        text.clear();
    }
};

// One check run: the keyring open for update, the key and user ID the walk
// is in, and the working file that collects the keyring without the
// signatures marked for removal (none until the first one). n and e are the
// walked key's public numbers.
struct KeyCheck {
    KeyCheck(const std::string& select_, const std::string& keyring_, int mode_)
        : select(select_), keyring(keyring_), mode(mode_), f(open_buffered_reader(keyring_, true)) {}
    const std::string& select;
    const std::string& keyring;
    int mode;
    BufferedFileHandle f;
    mp_register n = {0}, e = {0};
    ListedKey key;
    md5_context key_digest{};  // over the walked key's packet, once a check needs it
    bool key_digest_made = false, key_readable = false;
    bool first_line = true, line_due = false, uid_matches = false;
    std::string userid;
    std::string key_line;  // the line print_key_line makes, its room kept
    result_line_parts key_dates;  // the date of the key line before
    std::string removal;
    FileHandle out;
    key_index signers;  // the keyrings the signers are looked up in
    long copied_to = 0;  // keyring bytes before this offset are in the working file
    KeyringChange* change = nullptr;  // the keyring's lock (none for a working file)
    FILE* listing = nullptr;  // where the check's lines go
    FILE* walk_listing = nullptr;  // where the walk writes them: recorded until the results come
    FILE* messages = nullptr;  // the message stream of the run
    // 0, or why a removal could not be written (-1, or a status that ends
    // the run): the check stops.
    int apply_status = 0;
};

// The walk's side of the checks: the batch being filled, the batches under
// way (spare ones kept for use again), and the streams the walk writes to,
// which record into the batch being filled.
struct CheckQueue;
void apply_batch(CheckQueue& q, CheckBatch& b);

struct CheckQueue {
    explicit CheckQueue(KeyCheck& c_)
        : c(c_), listing(c_.listing, &recording), messages(c_.messages, &recording),
          batches(pool_workers(), [this](CheckBatch& b) { apply_batch(*this, b); }) {
        started();
    }
    KeyCheck& c;
    recorded_text* recording = nullptr;  // the text of the batch being filled
    recording_stream listing, messages;
    const check_result_texts texts = translated_result_texts();
    batch_queue<CheckBatch> batches;

    // A new batch is being filled: the walk's text goes to it.
    void started() {
        batches.filling().texts = &texts;
        recording = &batches.filling().text;
    }
};

// Mode 0: the header of the interactive check. Mode 1: the one line of the
// check after adding.
void print_check_header(const KeyCheck& c) {
    if (c.mode != 0) {
        msg("\nChecking signatures...\n");
        return;
    }
    if (!settings().quiet) {
        fprintf(c.listing, translate("\nKey ring: '%s'"), shown_name(c.keyring).c_str());
        if (!c.select.empty()) fprintf(c.listing, translate(", looking for user ID \"%s\"."), c.select.c_str());
        fputs("\n", c.listing);
        print_listing_header(c.listing);
    }
}

// The key line (type, marker, key fields) on the key's first line, the
// user-ID column's indent on later ones; then the current user ID.
void print_key_line(KeyCheck& c) {
    std::string& line = c.key_line;
    line.clear();
    if (c.first_line) {
        char bits[16];
        snprintf(bits, sizeof bits, "%4d/", c.key.bad ? 0 : mpr_bits_used(c.n));
        line += key_type_text(c.key.ctb);
        line += c.key.bad ? "? " : "  ";
        line += bits;
        line += key_id_text(c.key.keyid);
        line += ' ';
        line += cached_date(c.key_dates, c.key.created);
        line += ' ';
        if (const char* mark = key_mark(c.key)) {
            line += mark;
            line.append(32, ' ');
        }
        c.first_line = false;
    } else {
        line.append(30, ' ');
    }
    line += shown_text(c.userid);
    line += '\n';
    fwrite(line.data(), 1, line.size(), c.walk_listing);
}

// The signature's trust byte after a check with result rc: a good one and
// one whose signer is unknown are marked checked; any other failure clears
// the checked bit and the validity and sets the value 2.
uint8_t new_signature_trust(uint8_t trust, int rc) {
    if (rc == SIGCHK_GOOD) return trust | KC_SIG_CHECKED;
    if (rc == SIGCHK_NO_KEY) return uint8_t((trust & ~0x07) | KC_SIG_CHECKED);
    return uint8_t((trust & ~0x47) | 2);
}

// Copies the keyring from the end of the previous removed signature up to
// this one (at pos) into the working file, made on first use, and resumes
// after the signature's trust packet: 0, or -1 (TEMP_CANNOT_CREATE when no
// working file could be made).
int leave_out_signature(KeyCheck& c, long pos, long after_trust) {
    if (!c.out) {
        set_output_place(c.keyring);
        if (int made = tempfile(0, c.removal); made != TEMP_OK) return run_end_or(made, -1);
        c.out = open_file(c.removal, "wb");
        if (!c.out) {
            rmtemp(c.removal);
            c.removal.clear();
            return -1;
        }
    }
    buffered_seek(*c.f, c.copied_to);
    if (buffered_copy(*c.f, c.out.get(), pos - c.copied_to) != 0) return -1;
    c.copied_to = after_trust;
    buffered_seek(*c.f, after_trust);
    return 0;
}

// Prints the result of one checked signature, records it in its trust
// byte and marks a bad one for removal (apply_status when that cannot be
// written).
void apply_result(KeyCheck& c, const PendingSignature& s) {
    const listed_signature_check& r = s.check;
    fwrite(s.line.data(), 1, s.line.size(), c.listing);
    uint8_t new_trust = new_signature_trust(s.trust, r.status);
    if (new_trust != s.trust) write_trust_at(*c.f, new_trust, s.trust_pos);
    bool removed = r.status != SIGCHK_GOOD && r.status != SIGCHK_NO_KEY && r.status != SIGCHK_KEY_TOO_LARGE;
    if (!removed) return;
    if (int left_out = leave_out_signature(c, s.pos, s.after_trust); left_out != 0)
        c.apply_status = run_end_or(left_out, -1);
}

// Writes out a batch whose checks are finished: its recorded text with
// each result in its place. The walk's position in the keyring and its
// recording of messages are kept.
void apply_batch(CheckQueue& q, CheckBatch& b) {
    KeyCheck& c = q.c;
    BufferedFile& f = *c.f;
    long walk_pos = buffered_tell(f);
    set_msg_stream(c.messages);
    recorded_text::cursor written;
    for (size_t i = 0; i < b.count && c.apply_status == 0; ++i) {
        b.text.write_until(written, b.sigs[i].text_before);
        apply_result(c, b.sigs[i]);
    }
    // Nothing after a failure: the check ends with it.
    if (c.apply_status == 0) b.text.write_until(written, b.text.text.size());
    set_msg_stream(q.messages.get());
    buffered_seek(f, walk_pos);
}

// Prepares the check of signature packet p and queues it, its trust byte
// at trust_pos: 0, or -1 when an earlier result could not be applied.
int queue_signature(CheckQueue& q, const ListedPacket& p, uint8_t trust, long trust_pos, long after_trust) {
    KeyCheck& c = q.c;
    if (c.mode == 1 && c.line_due) {
        print_key_line(c);
        c.line_due = false;
    }
    BufferedFile& f = *c.f;
    if (!c.key_digest_made) {
        c.key_readable = listed_key_digest(f, c.key, c.key_digest);
        c.key_digest_made = true;
    }
    CheckBatch& b = q.batches.filling();
    PendingSignature& s = b.sigs[b.count++];
    prepare_listed_signature(f, c.key_readable ? &c.key_digest : nullptr, c.userid, p.pos, c.keyring, c.signers,
                             s.check);
    buffered_seek(f, after_trust);
    s.pos = p.pos;
    s.trust_pos = trust_pos;
    s.after_trust = after_trust;
    s.trust = trust;
    memcpy(s.sig_keyid, p.sig_keyid, sizeof s.sig_keyid);
    // What the preparation said comes out before the result.
    s.text_before = b.text.text.size();
    if (b.count == KEY_CHECKS_A_BATCH) {
        q.batches.hand_over();
        q.started();
    }
    return c.apply_status;
}

// Reads the keyring to its end, checking what the mode selects: 0, or the
// negative status that stopped the walk.
int walk_keyring(CheckQueue& q) {
    KeyCheck& c = q.c;
    BufferedFile& f = *c.f;
    ListedPacket p;
    for (;;) {
        int walk = listing_read(f, c.keyring, c.n, c.e, p);
        if (walk == 0) return 0;
        if (walk < 0) return -1;
        if (is_key_packet_type(p.ctb)) {
            note_listed_key(f, p, c.n, c.e, c.key);
            c.key_digest_made = false;
            c.first_line = true;
            c.line_due = c.mode == 1;
            c.uid_matches = false;
            continue;
        }
        bool is_uid = p.ctb == KEY_CTB_USER_ID;
        if (!is_uid && !is_signature_ctb(p.ctb)) continue;
        if (is_uid) {
            c.userid = p.status == KR_OK ? userid_text(p.userid) : std::string();
            c.uid_matches = p.status == KR_OK && userid_matches(c.userid, c.select, c.n, c.e);
        }
        long trust_pos = buffered_tell(f);
        uint8_t trust = 0;
        int ts_status = read_trust_byte(f, &trust);
        if (ts_status == KR_EOF) return 0;
        if (ts_status == KR_NO_TRUST_PACKET) continue;  // no trust packet: a compromise certificate, or a secret keyring
        if (ts_status != KR_OK) return ts_status;
        long after_trust = buffered_tell(f);
        if (is_uid) {
            if (c.mode == 0 && c.uid_matches) print_key_line(c);
            continue;
        }
        bool process = c.mode == 0 ? c.uid_matches
                                   : !(trust & KC_SIG_CHECKED) && lookup_user_id(p.sig_keyid) != nullptr;
        if (process && queue_signature(q, p, trust, trust_pos, after_trust) != 0) return -1;
    }
}

// The walk with its checks spread over the workers, its output recorded
// and written out in keyring order: 0, or the walk's negative status.
int check_keyring(KeyCheck& c) {
    c.messages = msg_stream();
    CheckQueue q(c);
    if (!q.listing.get() || !q.messages.get()) {
        out_of_memory_msg();
        exitZUK(7);
    }
    c.walk_listing = q.listing.get();
    set_msg_stream(q.messages.get());
    int result = walk_keyring(q);
    q.recording = nullptr;
    q.batches.drain();
    set_msg_stream(c.messages);
    c.walk_listing = nullptr;
    return c.apply_status != 0 ? c.apply_status : result;
}

// The end of the check: report the walk's failure, or copy the rest of the
// keyring into the working file and offer to replace the keyring with it.
// The working file is removed on every way out.
int finish_check(KeyCheck& c, int result) {
    ScopeGuard remove_working([&c] {
        c.out.close();
        if (!c.removal.empty()) rmtemp(c.removal);
    });
    if (result < 0) return result;
    if (!c.out) return 0;
    buffered_seek(*c.f, c.copied_to);
    int copy_status = buffered_copy(*c.f, c.out.get(), COPY_ALL);
    c.f.reset();
    if (copy_status != 0 || check_write_error(c.out.get()) != 0 || c.out.close() != 0) return -1;
    // The lock of the walk is let go while the question waits; the removal
    // is made only to the keyring as the walk left it. Batch mode asks
    // nothing, and keeps the lock.
    if (!settings().BATCHMODE) {
        if (c.change) c.change->release();
        msg("Remove bad signatures (Y/n)? ");
        fflush(msg_stream());
        if (!get_yes_no("remove_bad_signatures", 'y')) return 0;
    }
    if (c.change)
        if (int committed = c.change->commit_unchanged(); committed != 0) return committed;
    return replace_with_backup(c.removal, c.keyring) < 0 ? -1 : 0;
}

}  // namespace

int dokeycheck(const std::string& select, const std::string& keyring, int mode, bool holds_pubring) {
    // The walk records each check in place as it reads: the keyring is
    // locked before it is opened.
    std::optional<KeyringChange> change;
    if (!is_registered_tempfile(keyring)) change.emplace(keyring, true);
    if (change && change->status() != 0) return change->status();
    KeyCheck c(select, keyring, mode);
    if (change) c.change = &*change;
    if (!c.f) {
        cant_open_keyring_msg(shown_name(keyring));
        return -1;
    }
    if (keyring_readable(*c.f) != 0) {
        unreadable_key_file_msg(shown_name(keyring));
        return -1;
    }
    // The check's listing goes whole to standard output (to the pager with
    // option m), its messages and the question after it to the message
    // stream; the one line of the check after adding keys is a message.
    bool paging = false;
    if (int begun = begin_paging_if(mode == 0 && run_flags().display_only, paging); begun != 0) return begun;
    c.listing = mode == 0 && !paging ? listing_stream() : msg_stream();
    print_check_header(c);
    clear_keyring_list();
    add_keyring_to_list(keyring);
    if (!holds_pubring) add_keyring_to_list(settings().PUBRING);
    // Only the check after adding names signers from the user-ID table.
    if (mode == 1) setup_userid_table();
    int result = check_keyring(c);
    if (mode == 1) free_userid_table();
    if (paging) end_paged_output();
    FILE* end = mode == 0 ? listing_stream() : msg_stream();
    if (result >= 0) fputs("\n", end);
    fflush(end);
    return finish_check(c, result);
}

}  // namespace zuk
