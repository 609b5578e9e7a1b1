// The colon listing: key, fpr, uid and sig records, one a line.
#include "keycmds/colon_listing.h"

#include <cstdio>

#include "keycmds/listed_signature.h"
#include "keyring/key_blocks.h"
#include "keyring/keyring_messages.h"
#include "support/batch_queue.h"
#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// Trust byte bits read here (their meaning belongs to the trust module).
constexpr uint8_t OWNER_TRUST_BITS = 0x07;
constexpr uint8_t VALIDITY_BITS = 0x03;
constexpr uint8_t DISABLED_BIT = 0x20;
constexpr uint8_t AXIOMATIC_BIT = 0x80;
constexpr uint8_t SIG_CHECKED_BIT = 0x40;
// The same value as AXIOMATIC_BIT: which meaning 0x80 has depends on whose trust byte it is, so
// key_record tests one and signature_record the other.
constexpr uint8_t SIG_CHAINED_BIT = 0x80;

// Formats into a fixed buffer, so anything past 95 characters is cut off without notice. Only
// short fields go through here; user ID text of any length is appended to out directly.
void append(std::string& out, const char* format, auto... values) {
    char buf[96];
    snprintf(buf, sizeof buf, format, values...);
    out += buf;
}

// The proleptic Gregorian date of a count of days since 1970-01-01.
void civil_date(uint32_t days, unsigned& year, unsigned& month, unsigned& day) {
    // Days from 0000-03-01, so that the leap day ends each 400-year era.
    uint32_t z = days + 719468;
    // A worked case, day 11016: z is 730484, era 4 and doe 146096, the last day of its era. Then
    // yoe is 399, doy 365 and mp 11, which gives 2000-02-29.
    uint32_t era = z / 146097;
    uint32_t doe = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term keeps the era's
    // final day in year 399 instead of spilling into a year 400.
    uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five from there has 153 days. January and
    // February come out as 10 and 11 and belong to the next civil year, hence the correction to
    // year below.
    uint32_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// ":seconds:YYYY-MM-DD", the date empty for a zero timestamp. The date is
// computed here rather than taken from the human listing's, which is only
// right from 1972 to February 2100.
void append_date(std::string& out, uint32_t t) {
    // Both colons are written before the zero test, so an empty date still holds its place and
    // later fields do not shift.
    append(out, ":%lu:", static_cast<unsigned long>(t));
    if (t == 0) return;
    unsigned y, m, d;
    civil_date(t / 86400, y, m, d);
    append(out, "%04u-%02u-%02u", y, m, d);
}

// key:type:bits:keyid:seconds:date:flags:owner trust
void key_record(const KeyBlock& b, std::string& out) {
    const ListedKey& k = b.key;
    append(out, "key:%s:%d:%s", k.ctb == KEY_CTB_SECRET ? "sec" : "pub", b.bits, key_id_text(k.keyid));
    append_date(out, k.created);
    out += ':';
    if (b.has_trust && (b.trust & AXIOMATIC_BIT)) out += 'a';
    if (k.compromised) out += 'r';
    if (!k.bad && b.has_trust && (b.trust & DISABLED_BIT)) out += 'd';
    if (k.unusable) out += 'u';
    if (k.bad) out += 'b';
    out += ':';
    if (b.has_trust) out += owner_trust_letter(b.trust);
    out += '\n';
}

void fingerprint_record(const KeyBlock& b, std::string& out) {
    out += "fpr:";
    for (uint8_t byte : b.fingerprint) append(out, "%02X", byte);
    out += '\n';
}

// sig:signer keyid:seconds:date:flags:check result:signer trust. created is
// the signature's time, result the check's marker (0: not checked).
void signature_record(const BlockSignature& s, uint32_t created, char result, std::string& out) {
    append(out, "sig:%s", key_id_text(s.signer));
    append_date(out, created);
    out += ':';
    if (s.has_trust && (s.trust & SIG_CHECKED_BIT)) out += 'c';
    if (s.has_trust && (s.trust & SIG_CHAINED_BIT)) out += 't';
    if (!s.readable) out += 'b';
    out += ':';
    if (result) out += result;
    out += ':';
    if (s.has_trust) out += owner_trust_letter(s.trust);
    out += '\n';
}

}  // namespace

// The mask keeps the index within the eight letters: 0x86 gives 6, so 'f'.
char owner_trust_letter(uint8_t trust) { return "qkn34mfu"[trust & OWNER_TRUST_BITS]; }

char validity_letter(uint8_t trust) { return "qnmf"[trust & VALIDITY_BITS]; }

namespace {

// The records of one key block, appended to out; false when none of its
// user IDs matched. Signature times are read from f, or with checks given,
// taken from them (one for each signature listed, in order) with their
// results.
bool colon_records(const KeyBlock& block, const ColonListing& form, BufferedFile* f,
                   const std::vector<listed_signature_check>* checks, std::string& out) {
    bool listed = false;
    size_t next_check = 0;
    for (const BlockUserId& uid : block.userids) {
        if (!uid.matches) continue;
        if (!listed) {
            key_record(block, out);
            if (form.fingerprints && !block.key.bad) fingerprint_record(block, out);
            listed = true;
        }
        out += "uid:";
        if (uid.has_trust) out += validity_letter(uid.trust);
        out += ':' + colon_escape(uid.text) + '\n';
        if (!form.signatures) continue;
        for (const BlockSignature& s : uid.signatures) {
            if (checks) {
                const listed_signature_check& c = (*checks)[next_check++];
                signature_record(s, c.time, signature_check_marker(c.status), out);
            } else {
                signature_record(s, s.readable ? signature_time(*f, s.pos) : 0, 0, out);
            }
        }
    }
    return listed;
}

// A key block waiting for the checks of its listed signatures, in the order
// its records list them.
struct PendingBlock {
    KeyBlock block;
    std::vector<listed_signature_check> checks;
};

// Key blocks whose checks go to a worker together.
struct ColonBatch {
    std::vector<PendingBlock> blocks;
    size_t count = 0;       // blocks in use
    size_t signatures = 0;  // their checks

    void run() {
        for (size_t i = 0; i < count; ++i)
            for (listed_signature_check& c : blocks[i].checks) finish_listed_signature(c);
    }
    void reset() {
        count = 0;
        signatures = 0;
    }
    PendingBlock& add(const KeyBlock& block) {
        if (count == blocks.size()) blocks.emplace_back();
        PendingBlock& p = blocks[count++];
        p.block = block;
        return p;
    }
};

bool any_userid_matches(const KeyBlock& block) {
    for (const BlockUserId& uid : block.userids)
        if (uid.matches) return true;
    return false;
}

// Prepares the checks of the signatures the block's records list, in
// their order.
void prepare_block_checks(BufferedFile& f, const std::string& keyring, key_index& signers, PendingBlock& p) {
    size_t n = 0;
    for (const BlockUserId& uid : p.block.userids)
        if (uid.matches) n += uid.signatures.size();
    p.checks.resize(n);
    if (n == 0) return;
    md5_context key_digest{};
    bool key_read = listed_key_digest(f, p.block.key, key_digest);
    size_t next = 0;
    for (const BlockUserId& uid : p.block.userids) {
        if (!uid.matches) continue;
        for (const BlockSignature& s : uid.signatures)
            prepare_listed_signature(f, key_read ? &key_digest : nullptr, uid.text, s.pos, keyring, signers,
                                     p.checks[next++]);
    }
}

// The records of the keys and their checked signatures: the checks
// prepared as the keyring is read and finished on the workers, the records
// made in keyring order -> the walk's status.
int checked_records(BufferedFile& f, const std::string& keyring, const std::string& shown,
                    const std::string& select, const ColonListing& form, std::string& records, int& count) {
    key_index signers;
    batch_queue<ColonBatch> batches(pool_workers(), [&](ColonBatch& b) {
        for (size_t i = 0; i < b.count; ++i)
            if (colon_records(b.blocks[i].block, form, nullptr, &b.blocks[i].checks, records)) ++count;
    });
    int status = walk_key_blocks(f, shown, select, [&](BufferedFile& file, const KeyBlock& block) {
        if (!any_userid_matches(block)) return 0;  // nothing listed, nothing checked
        ColonBatch& b = batches.filling();
        PendingBlock& p = b.add(block);
        prepare_block_checks(file, keyring, signers, p);
        b.signatures += p.checks.size();
        if (b.signatures >= KEY_CHECKS_A_BATCH) batches.hand_over();
        return 0;
    });
    batches.drain();
    return status;
}

}  // namespace

int list_keyring_colons(const std::string& select, const std::string& keyring, const ColonListing& form,
                        const std::string& shown_name) {
    const std::string& shown = shown_name.empty() ? keyring : shown_name;
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) {
        cant_open_keyring_msg(shown);
        return -1;
    }
    std::string records;
    int count = 0;
    int status = form.check ? checked_records(*f, keyring, shown, select, form, records, count)
                            : walk_key_blocks(*f, shown, select, [&](BufferedFile& file, const KeyBlock& block) {
                                  if (colon_records(block, form, &file, nullptr, records)) ++count;
                                  return 0;
                              });
    f.reset();
    if (status < 0) return status;
    fwrite(records.data(), 1, records.size(), stdout);
    fflush(stdout);
    if (!select.empty()) {
        if (count == 0) return 67;
        if (count > 1) return 1;
    }
    return 0;
}

}  // namespace zuk
