// The colon listing: key, fpr, uid and sig records, one a line.
#include "keycmds/colon_listing.h"

#include <cstdio>

#include "keycmds/listed_signature.h"
#include "keyring/key_blocks.h"
#include "keyring/keyring_messages.h"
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
constexpr uint8_t SIG_CHAINED_BIT = 0x80;

void append(std::string& out, const char* format, auto... values) {
    char buf[96];
    snprintf(buf, sizeof buf, format, values...);
    out += buf;
}

// The proleptic Gregorian date of a count of days since 1970-01-01.
void civil_date(uint32_t days, unsigned& year, unsigned& month, unsigned& day) {
    // Days from 0000-03-01, so that the leap day ends each 400-year era.
    uint32_t z = days + 719468;
    uint32_t era = z / 146097;
    uint32_t doe = z - era * 146097;
    uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    uint32_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// ":seconds:YYYY-MM-DD", the date empty for a zero timestamp. The date is
// computed here rather than taken from the human listing's, which is only
// right from 1972 to February 2100.
void append_date(std::string& out, uint32_t t) {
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

// sig:signer keyid:seconds:date:flags:check result:signer trust
void signature_record(BufferedFile& f, const KeyBlock& b, const BlockUserId& uid, const BlockSignature& s,
                      const std::string& keyring, bool check, key_index& signers, std::string& out) {
    uint32_t created = 0;
    char result = 0;
    if (check) {
        std::string signer;
        uint8_t sig_class = 0;
        result = signature_check_marker(
            check_listed_signature(f, b.key, uid.text, s.pos, keyring, signer, created, sig_class, signers));
    } else if (s.readable) {
        created = signature_time(f, s.pos);
    }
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

std::string colon_escape(const std::string& text) {
    // The record format never moves: the same bytes are escaped whatever the
    // local character set.
    return escaped_text(text, [](uint8_t c) { return c < 0x20 || c == 0x7F || c == ':' || c == '\\'; });
}

char owner_trust_letter(uint8_t trust) { return "qkn34mfu"[trust & OWNER_TRUST_BITS]; }

char validity_letter(uint8_t trust) { return "qnmf"[trust & VALIDITY_BITS]; }

namespace {

// The records of one key block, appended to out; false when none of its
// user IDs matched.
bool colon_records(BufferedFile& f, const KeyBlock& block, const std::string& keyring, const ColonListing& form,
                   key_index& signers, std::string& out) {
    bool listed = false;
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
        for (const BlockSignature& s : uid.signatures)
            signature_record(f, block, uid, s, keyring, form.check, signers, out);
    }
    return listed;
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
    key_index signers;
    int status = walk_key_blocks(*f, shown, select, [&](BufferedFile& file, const KeyBlock& block) {
        if (colon_records(file, block, keyring, form, signers, records)) ++count;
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
