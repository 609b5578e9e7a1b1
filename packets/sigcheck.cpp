// Checking the signature at the head of a received file: over the data that
// follows it (a literal packet, or other packets), or, for a signature
// standing alone, over a separate text file. A failed check is reported
// but the data is still written on; only format errors, unreadable files
// and refused prompts fail the stage.
#include "packets/sigcheck.h"

#include <cstring>

#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/rsaglue2.h"
#include "crypto/rsa_usable.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "packets/literal_strip.h"
#include "packets/pk_encrypt.h"
#include "packets/pk_messages.h"
#include "packets/read_status.h"
#include "packets/sig_digest.h"
#include "packets/sig_packet.h"
#include "packets/signature.h"
#include "packets/stage_files.h"
#include "support/console.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

void badly_formed(const std::string& infile) {
    status_signature_unchecked("SIG_UNREADABLE", SIG_REASON_MALFORMED);
    msg("\n\aError: Badly-formed or corrupted signature certificate.\n");
    msg("File \"%s\" does not have a properly-formed signature.\n", shown_name(infile).c_str());
}

// Where the signed data is and what it is.
struct signed_data {
    FILE* f = nullptr;
    std::string head;       // the literal packet's header as read, for the stripper; wiped
    bool literal = false;
    bool separate = false;  // the signature stood alone; the data is the text file
    bool truncated = false; // the file ends before the literal packet's length
    char mode = 'b';
    std::string text_name;  // the separate text file
    // The digest of the data and then the hashed bytes of the signature
    // packet, made as the data was written on (for a separate text, as it
    // is read). Secret (of the plaintext): wiped when the record goes.
    uint8_t digest[SHA1_DIGEST_SIZE] = {};
    ~signed_data() {
        explicit_bzero(digest, sizeof digest);
        if (!head.empty()) explicit_bzero(head.data(), head.size());
    }
};

// The separate text file: the second file argument, the received file's
// name without its extension, or a name the user types. "" when there is
// none.
std::string find_signed_text(const std::string& infile, const sigcheck_state& state) {
    const std::string& text_file_arg = state.signed_text_file;
    std::string name;
    if (!text_file_arg.empty() && path_exists(text_file_arg)) {
        name = text_file_arg;
    } else if (std::string base = shown_name(infile); name_has_ext(base)) {
        // Beside the signature under its own name: a working file's name
        // holds only the first characters of it.
        strip_ext(base);
        if (path_exists(base)) name = base;
    }
    if (!name.empty()) {
        const bool argument = name == text_file_arg && !state.signed_text_shown.empty();
        msg("\nText is assumed to be in file '%s'.\n", (argument ? state.signed_text_shown : name).c_str());
        return name;
    }
    if (settings().BATCHMODE) return "";
    msg("\nPlease enter filename of material that signature applies to: ");
    return get_line_text("signed_file_name", 59);
}

// Up to n bytes from f into the header kept for the stripper: the count read.
size_t read_head(FILE* f, signed_data& sd, void* p, size_t n) {
    size_t got = fread(p, 1, n, f);
    sd.head.append(static_cast<const char*>(p), got);
    return got;
}

int read_head_byte(FILE* f, signed_data& sd) {
    uint8_t b;
    return read_head(f, sd, &b, 1) == 1 ? b : EOF;
}

// Reads the literal packet header at f's position (its type byte c already
// read), keeping its bytes for the stripper; its fields go on the status
// stream unless this is a second reading. 0, or -1 after a message.
int read_literal_header(FILE* f, uint8_t c, signed_data& sd, std::string* literal_name, bool second_reading) {
    sd.head.assign(1, char(c));
    uint8_t field[4];
    size_t field_size = size_t(packet_length_size(c));
    bool header_whole = read_head(f, sd, field, field_size) == field_size;
    int mode = read_head_byte(f, sd);
    if (mode != 't' && mode != 'b' && mode != 'l') {
        msg_raw("\n\aError: Illegal mode byte %02x in literal packet.\n", mode == EOF ? 0 : mode);
        unsupported_format_msg();
        return -1;
    }
    if (settings().verbose) msg("File type: '%c'\n", mode);
    int name_len = read_head_byte(f, sd);
    if (name_len == EOF) name_len = 0;
    char name[256] = {};
    size_t got = read_head(f, sd, name, static_cast<size_t>(name_len));
    name[got] = 0;
    if (settings().verbose) msg("Original plaintext file name was: '%s'\n", shown_text(name).c_str());
    if (literal_name) *literal_name = name;
    if (mode == 'l') {
        char kind[5] = {};
        if (fread(kind, 1, 4, f) != 4) kind[0] = 0;
        msg_raw("\n\aUnrecognised local binary type %s\n", kind);
        return -1;
    }
    uint8_t stamp[4];
    header_whole = header_whole && got == static_cast<size_t>(name_len) && read_head(f, sd, stamp, 4) == 4;
    sd.literal = true;
    sd.mode = static_cast<char>(mode);
    if (header_whole && !second_reading) status_literal_data(sd.mode, get_packet_be32(stamp), name);
    // A header cut short; data cut short shows once it has passed.
    sd.truncated = !header_whole;
    return 0;
}

// True when the signature was made over a SHA-1 digest (else MD5).
bool signed_with_sha1(const sig_packet& sp) { return sp.digest_algorithm == DIGEST_SHA1; }

// Digest of the data, then the hashed bytes of the signature packet.
int digest_signed(FILE* f, long start, long length, const sig_packet& sp, uint8_t* out) {
    sig_digest ctx;
    sig_digest_init(&ctx, signed_with_sha1(sp));
    fseek(f, start, SEEK_SET);
    sig_digest_file_part(&ctx, f, length);
    sig_digest_update(&ctx, sp.raw + sp.class_offset, sp.hashed_count);
    return sig_digest_final(&ctx, out);
}

// The canonical retry for a separate text signature: digest the canonical
// copy of the text file; match tells whether it matches. 0, or
// TEMP_CANNOT_CREATE.
int canonical_retry(const std::string& text_name, const sig_packet& sp, const uint8_t* recovered, int len,
                    bool& match) {
    if (settings().verbose) fprintf(stderr, "signature checking failed, trying in canonical mode\n");
    std::string copy;
    if (int made = tempfile(TMP_WIPE | TMP_SCRATCH, copy); made != TEMP_OK) return run_end_or(made, 0);
    if (canonical_copy(text_name, copy) == 0) {
        FILE* f = fopen(copy.c_str(), "rb");
        if (f) {
            uint8_t digest[SHA1_DIGEST_SIZE];
            int dl = digest_signed(f, 0, -1, sp, digest);
            match = dl == len && std::memcmp(digest, recovered, static_cast<size_t>(len)) == 0;
            explicit_bzero(digest, sizeof digest);
            fclose(f);
        }
    }
    rmtemp(copy);
    return 0;
}

// A sink that digests what passes on to the next one: the data after a
// signature that is not a literal packet.
struct digest_tap {
    sig_digest ctx;  // secret (of the plaintext): finished or wiped by the owner
    byte_sink next;
};

int tap_put(void* p, const uint8_t* bytes, size_t n) {
    digest_tap& tap = *static_cast<digest_tap*>(p);
    sig_digest_update(&tap.ctx, bytes, n);
    return sink_put(tap.next, bytes, n);
}

// The packets after the signature, to the end, into out and into sd.digest
// (then the signature packet's hashed bytes).
int pass_signed_packets(signed_data& sd, const sig_packet& sp, const byte_sink& out) {
    digest_tap tap;
    sig_digest_init(&tap.ctx, signed_with_sha1(sp));
    tap.next = out;
    int status = pass_on(file_source(sd.f), {tap_put, nullptr, &tap});
    sig_digest_update(&tap.ctx, sp.raw + sp.class_offset, sp.hashed_count);
    sig_digest_final(&tap.ctx, sd.digest);
    if (sink_finish(out) != BYTES_OK) status = -1;
    return status;
}

// The literal packet after the signature (its header read already) through
// the literal stripper into its output, its data into sd.digest (then the
// signature packet's hashed bytes).
int pass_signed_literal(signed_data& sd, const sig_packet& sp, literal_strip& ls) {
    ls.sig = sp;
    ls.digester = std::make_unique<BackgroundDigest>(signed_with_sha1(sp));
    const byte_sink stripper = literal_stripper(ls);
    int status = sink_put(stripper, sd.head.data(), sd.head.size());
    if (status == BYTES_OK) status = pass_on(file_source(sd.f), stripper);
    if (sink_finish(stripper) != BYTES_OK) status = -1;
    std::memcpy(sd.digest, ls.digest, sizeof sd.digest);
    sd.truncated = sd.truncated || ls.truncated;
    return status;
}

// Writes the data on through ls, making its digest on the way: one
// reading of the signed data. 0, or -1 (a failed write told by the
// output's finish).
int write_signed_data(signed_data& sd, const sig_packet& sp, literal_strip& ls) {
    int status = sd.literal ? pass_signed_literal(sd, sp, ls) : pass_signed_packets(sd, sp, ls.other);
    return status < 0 ? -1 : 0;
}

// The signature packet, as found, into outfile with the extension ".sig".
int write_sig_file(const sig_packet& sp, const std::string& outfile) {
    std::string name = outfile;
    replace_ext(name, ".sig");
    if (path_exists(name) && !settings().FORCE) {
        msg("\n\aSignature file '%s' already exists.  Overwrite (y/N)? ", name.c_str());
        if (!get_yes_no("overwrite", 'n')) return -1;
    }
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) {
        msg("\n\aCan't create signature file '%s'\n", name.c_str());
        return -1;
    }
    size_t total = static_cast<size_t>(sp.header + sp.length);
    bool ok = fwrite(sp.raw, 1, total, f) == total;
    if (check_write_error(f) != 0) ok = false;
    fclose(f);
    if (!ok) {
        remove(name.c_str());
        return -1;
    }
    if (!settings().quiet) msg("\nWriting signature certificate to '%s'\n", name.c_str());
    return 0;
}

// What keeps an opened signature block from being compared with the digest.
enum class OpenedFault { NONE, DIGEST_ALGORITHM, OBSOLETE, KEY_TOO_LARGE, UNUSABLE_KEY, CORRUPTED };

// got: rsa_open_signature's result into recovered; want: the digest's size.
OpenedFault opened_fault(int got, int want, const uint8_t* recovered, const sig_packet& sp) {
    if (got == RSA_UNKNOWN_DIGEST_INFO || (got >= 0 && got != want)) return OpenedFault::DIGEST_ALGORITHM;
    if (got == RSA_MALFORMED_BLOCK) return OpenedFault::OBSOLETE;
    if (got == RSA_KEY_TOO_LARGE) return OpenedFault::KEY_TOO_LARGE;
    if (got == RSA_UNUSABLE_KEY) return OpenedFault::UNUSABLE_KEY;
    if (got < 0 || recovered[0] != sp.check[0] || recovered[1] != sp.check[1]) return OpenedFault::CORRUPTED;
    return OpenedFault::NONE;
}

// Tells why the signature cannot be checked, in words and on the status
// stream -> true when nothing keeps it from being checked.
bool tell_unchecked(OpenedFault fault, const sig_packet& sp, const uint8_t* signer, const rsa_public_key& key) {
    switch (fault) {
    case OpenedFault::NONE: return true;
    case OpenedFault::DIGEST_ALGORITHM:
        status_signature_unchecked("SIG_UNSUPPORTED", SIG_REASON_DIGEST);
        msg("\a\nUnrecognized message digest algorithm.\nThis may require a newer version of "
            "ZUK.\nCan't check signature integrity.\n");
        break;
    case OpenedFault::OBSOLETE:
        status_signature_unchecked("SIG_UNREADABLE", SIG_REASON_OBSOLETE);
        msg("\a\nMalformed or obsolete signature.  Can't check signature integrity.\n");
        break;
    case OpenedFault::KEY_TOO_LARGE:
        status_signature_unchecked("SIG_UNSUPPORTED", SIG_REASON_KEY_TOO_LARGE);
        msg("\a\nSigning key is too large.  Can't check signature integrity.\n");
        break;
    case OpenedFault::UNUSABLE_KEY:
        status_signature_unchecked("SIG_UNSUPPORTED", SIG_REASON_UNUSABLE_KEY);
        unusable_key_msg(sp.keyid, userid_text(signer), rsa_key_flaw(key.n, key.e));
        msg("Can't check signature integrity.\n");
        break;
    case OpenedFault::CORRUPTED:
        status_signature_unchecked("SIG_UNREADABLE", SIG_REASON_CORRUPTED);
        msg("%s", RSA_BLOCK_CORRUPTED_MSG);
        break;
    }
    return false;
}

// Opens the signature with the signer's key, compares it with the digest of
// the data and tells the result. -1 when the check is to be made again
// under the other character set (nothing told), TEMP_CANNOT_CREATE, else 0.
int judge_signature(const signed_data& sd, const sig_packet& sp, const mp_unit* sig,
                    const rsa_public_key& key, const uint8_t* signer, const std::string& pubring, long key_pos,
                    signature_report& report, checked_signature& seen, sigcheck_state& state) {
    // recovered and digest hold the signed digest: wiped below.
    uint8_t recovered[RSA_MAX_BLOCK_BYTES];
    int got = rsa_open_signature(recovered, sizeof recovered, sig, key);
    if (!settings().quiet) msg_raw(".");
    int want = signed_with_sha1(sp) ? SHA1_DIGEST_SIZE : MD5_DIGEST_SIZE;
    if (tell_unchecked(opened_fault(got, want, recovered, sp), sp, signer, key)) {
        bool match = !sd.truncated && std::memcmp(sd.digest, recovered, static_cast<size_t>(want)) == 0;
        if (!match && sp.sig_class == SIG_TEXT && sd.separate && looks_like_text(sd.text_name))
            if (int retried = canonical_retry(sd.text_name, sp, recovered, want, match); retried != 0) {
                explicit_bzero(recovered, sizeof recovered);
                return retried;
            }
        std::string who = shown_userid(signer);
        seen.good = match;
        if (match) {
            report.good = true;
            status_named_key("SIG_GOOD", sp.keyid, key.n, key.e, signer);
            msg("\nGood signature from user \"%s\".\n", who.c_str());
        } else {
            if (state.charset_retry == 1) {
                state.charset_retry = 2;
                explicit_bzero(recovered, sizeof recovered);
                return -1;
            }
            report.bad = true;
            status_named_key("SIG_BAD", sp.keyid, key.n, key.e, signer);
            msg_raw("\a\n");
            msg("WARNING: Bad signature, doesn't match file contents!");
            msg_raw("\a\n");
            msg("\nBad signature from user \"%s\".\n", who.c_str());
        }
        msg("Signature made %s using %d-bit key, key ID %s\n", date_time_string(sp.timestamp),
            mpr_bits_used(key.n), key_id_text(sp.keyid));
        if (match && signed_with_sha1(sp)) msg("Signature made using the SHA1 message digest algorithm.\n");
        if (!match && run_flags().display_only && !settings().BATCHMODE) {
            msg("\nPress ENTER to continue...");
            fflush(msg_stream());
            get_key();
        }
        warn_key_use(pubring, key_pos, who, true, &seen.signer);
    }
    explicit_bzero(recovered, sizeof recovered);
    return 0;
}

// The signature packet's fields as the checker needs them: 0, or -1 after
// the message that tells what is wrong.
int report_sig_fault(const sig_packet& sp, const std::string& infile) {
    SigPacketFault fault = document_sig_fault(sp);
    if (fault == SigPacketFault::MALFORMED) badly_formed(infile);
    if (fault == SigPacketFault::UNSUPPORTED) {
        status_signature_unchecked("SIG_UNSUPPORTED", SIG_REASON_FORMAT);
        unsupported_format_msg();
    }
    return fault == SigPacketFault::NONE ? 0 : -1;
}

// The signer's public key (public values: no wiping needed) and the
// signature's number.
struct signer_key {
    std::string pubring;
    uint8_t userid[256] = {};
    rsa_public_key key;
    mp_register sig{};
    long key_pos = 0;
    bool found = false;
    bool search_again = false;  // not found: look again once the data is located

    ~signer_key() { mpr_wipe(sig); }
};

bool find_signer(const sig_packet& sp, signer_key& signer) {
    int key_len = 0;
    signer.pubring = settings().PUBRING;
    return find_key(0, signer.pubring, &signer.key_pos, &key_len, sp.keyid, nullptr, signer.userid,
                    signer.key.n, signer.key.e) == 0;
}

// The first look for the signer, and the signature's number: 0, or -1
// after a message.
int look_up_signer(const sig_packet& sp, const std::string& infile, signer_key& signer) {
    signer.found = find_signer(sp, signer);
    if (!signer.found) {
        mpr_set_precision(MAX_UNITS);
        signer.search_again = !run_flags().filter_mode && !settings().BATCHMODE;
    }
    if (mpi_to_register(signer.sig, sp.raw + sp.number_offset) < 0) {
        badly_formed(infile);
        return -1;
    }
    return 0;
}

// Looks again for a signer not found at first (the keyring may have been
// named meanwhile), then judges the signature when the key is there.
// 0, or -1 when the check is to be made again, or TEMP_CANNOT_CREATE (see
// judge_signature).
int settle_signature(const signed_data& sd, const sig_packet& sp, signer_key& signer,
                     signature_report& report, sigcheck_state& state) {
    if (!signer.found && signer.search_again) {
        signer.found = find_signer(sp, signer);
        if (signer.found && mpi_to_register(signer.sig, sp.raw + sp.number_offset) < 0) signer.found = false;
    }
    checked_signature& seen = report.checks.emplace_back();
    std::memcpy(seen.keyid, sp.keyid, KEYFRAGSIZE);
    if (!signer.found) {
        status_line("SIG_NO_KEY", {status_key_id(sp.keyid)});
        msg("\nWARNING: Can't find the right public key-- can't check signature integrity.\n");
        return 0;
    }
    seen.signer_found = true;
    key_fingerprint(signer.key.n, signer.key.e, seen.fingerprint);
    return judge_signature(sd, sp, signer.sig, signer.key, signer.userid, signer.pubring, signer.key_pos,
                           report, seen, state);
}

void incomplete_data_msg() {
    msg("\n\aError: Signed data is incomplete: the file ends before the data does.\n");
}

// Locates the data that follows the signature packet in `in` (or the
// separate text file when nothing follows). 0, or -1 after a message.
int locate_signed_data(FILE* in, const std::string& infile, std::string* literal_name, signed_data& sd, signature_report& report,
                       sigcheck_state& state) {
    sd.f = in;
    int c = getc(in);
    if (c == EOF) {
        sd.separate = true;
        report.separate = true;
        sd.f = nullptr;
        msg("\nFile '%s' has signature, but with no text.", shown_name(infile).c_str());
        sd.text_name = find_signed_text(infile, state);
        if (sd.text_name.empty()) return -1;
        sd.f = fopen(sd.text_name.c_str(), "rb");
        if (!sd.f) {
            msg("\n\aCan't open file '%s'\n", sd.text_name.c_str());
            return -1;
        }
        return 0;
    }
    int type = packet_type(static_cast<uint8_t>(c));
    if (type == CTB_LITERAL_DATA || type == CTB_LITERAL_DATA_ALT)
        return read_literal_header(in, static_cast<uint8_t>(c), sd, literal_name, state.charset_retry == 2);
    ungetc(c, in);  // other packets: everything to the end, as binary
    return 0;
}

int check_signature_body(FILE* in, const std::string& infile, literal_strip& ls, const std::string& outfile,
                         bool detached, std::string* literal_name, signed_data& sd,
                         signature_report& report, sigcheck_state& state) {
    sig_packet sp;
    if (read_sig_packet(in, &sp) != 0) {
        badly_formed(infile);
        return -1;
    }
    if (report_sig_fault(sp, infile) != 0) return -1;
    // A second reading under the other character set tells only its result.
    if (state.charset_retry != 2) status_signature_seen(sp);
    signer_key signer;
    if (look_up_signer(sp, infile, signer) != 0) return -1;
    if (locate_signed_data(in, infile, literal_name, sd, report, state) != 0) return -1;
    if (sd.separate)
        digest_signed(sd.f, 0, -1, sp, sd.digest);
    else if (write_signed_data(sd, sp, ls) != 0)
        return -1;
    if (int settled = settle_signature(sd, sp, signer, report, state); settled < 0) return run_end_or(settled, -1);

    if (sd.truncated) {
        incomplete_data_msg();
        return -1;
    }
    if (sd.separate) {
        if (!settings().quiet)
            msg("\nSignature and text are separate.  No output file produced. ");
        return 0;
    }
    if (detached && write_sig_file(sp, outfile) != 0) return -1;
    return sd.literal ? 0 : 1;
}

}  // namespace

int check_signaturefile(FILE* in, const std::string& infile, literal_strip& ls, const std::string& outfile,
                        bool detached, std::string* literal_name, signature_report* report, sigcheck_state* state) {
    mpr_set_precision(MAX_UNITS);
    if (settings().verbose)
        msg_raw("check_signaturefile: infile = '%s', outfile = '%s'\n", infile.c_str(), outfile.c_str());
    if (literal_name) literal_name->clear();
    signed_data sd;
    signature_report found;
    sigcheck_state outside_a_run;
    int status = check_signature_body(in, infile, ls, outfile, detached, literal_name, sd, found,
                                      state ? *state : outside_a_run);
    if (report) *report = found;
    if (sd.separate && sd.f) fclose(sd.f);
    return status;
}

int check_signaturefile(literal_strip& ls, const std::string& infile, const std::string& outfile,
                        signature_report* report, sigcheck_state* state) {
    mpr_set_precision(MAX_UNITS);
    if (settings().verbose)
        msg_raw("check_signaturefile: infile = '%s', outfile = '%s'\n", infile.c_str(), outfile.c_str());
    status_signature_seen(ls.sig);
    report_literal_fields(ls, infile);  // a taken packet's fields are sound: only the trace and its line
    signature_report found;
    sigcheck_state outside_a_run;
    signed_data sd;
    sd.literal = true;
    sd.truncated = ls.truncated;
    std::memcpy(sd.digest, ls.digest, sizeof sd.digest);
    signer_key signer;
    int status = look_up_signer(ls.sig, infile, signer);
    if (status == 0)
        if (int settled = settle_signature(sd, ls.sig, signer, found, state ? *state : outside_a_run); settled < 0)
            status = run_end_or(settled, -1);
    if (status == 0 && sd.truncated) {
        incomplete_data_msg();
        status = -1;
    }
    if (report) *report = found;
    return status;
}

}  // namespace zuk
