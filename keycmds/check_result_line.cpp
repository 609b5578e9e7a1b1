// The result line of a checked key signature.
#include "keycmds/check_result_line.h"

#include <cstdio>

#include "format/framing.h"
#include "keycmds/listed_signature.h"
#include "keyring/key_packets.h"
#include "packets/sigcheck.h"
#include "support/messages.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// Builds the text for one checked key signature by appending to a string the caller owns. The
// translated words are copied into a table beforehand, and the line maker only reads that table,
// while it rewrites the remembered date and signer as it goes, so those must not be shared between
// threads. The status alone decides the layout: some failures still show date and signer and put
// their text on a second line, others put it straight after the key ID.
struct failure_entry {
    int status;
    const char* text;
};
// Every failure but these is "(Unexpected signature error %d)", untranslated.
constexpr failure_entry FAILURE_TEXTS[] = {
    {SIGCHK_NO_KEY, "(Unknown signator, can't be checked)"},
    {SIGCHK_KEY_TOO_LARGE, "(Key too long, can't be checked)"},
    {SIGCHK_OBSOLETE_FORMAT, "(Malformed or obsolete signature format)"},
    {SIGCHK_BAD_PK_ALGORITHM, "(Unknown public-key algorithm)"},
    {SIGCHK_BAD_DIGEST_ALGORITHM, "(Unknown hash algorithm)"},
    {SIGCHK_UNSUPPORTED, "(Unknown signature packet version)"},
    {SIGCHK_BAD_CHECK_BYTES, "(Malformed signature)"},
    {SIGCHK_MALFORMED, "(Corrupted signature packet)"},
    {SIGCHK_BAD_SIGNATURE, "\a**** BAD SIGNATURE! ****"},
    {SIGCHK_UNUSABLE_KEY, "(Signer's key is unusable, can't be checked)"},
};

// Not for SIGCHK_GOOD: it has no table entry and would come out as an unexpected error.
void append_failure_text(std::string& out, const check_result_texts& texts, int status) {
    for (const auto& [known, text] : texts.failures)
        if (known == status) {
            out += text;
            return;
        }
    char buf[64];
    snprintf(buf, sizeof buf, "(Unexpected signature error %d)", status);
    out += buf;
}

// True when the check read the signature packet far enough to give its
// date and signer.
bool signature_was_read(int status) {
    // A missing key, a malformed packet, an unusable key and any unlisted status take the default,
    // so their lines carry no date or signer.
    switch (status) {
        case SIGCHK_GOOD:
        case SIGCHK_KEY_TOO_LARGE:
        case SIGCHK_OBSOLETE_FORMAT:
        case SIGCHK_BAD_PK_ALGORITHM:
        case SIGCHK_BAD_DIGEST_ALGORITHM:
        case SIGCHK_UNSUPPORTED:
        case SIGCHK_BAD_CHECK_BYTES:
        case SIGCHK_BAD_SIGNATURE: return true;
        default: return false;
    }
}

}  // namespace

const char* cached_date(result_line_parts& parts, uint32_t t) {
    // A date depends on the day alone; 0 is shown as blanks.
    uint32_t day = t ? t / 86400 + 1 : 0;
    // Day 0 stands both for a zero timestamp and for nothing cached yet, so it is always made
    // afresh. Times 86399 and 86400 give days 1 and 2, hence a new text.
    if (day != parts.day || day == 0) {
        date_text(t, parts.date);
        parts.day = day;
    }
    return parts.date;
}

check_result_texts translated_result_texts() {
    check_result_texts t;
    t.sig = translate("sig");
    t.com = translate("com");
    for (const failure_entry& f : FAILURE_TEXTS) t.failures.emplace_back(f.status, translate(f.text));
    return t;
}

void append_result_line(std::string& out, const check_result_texts& texts, result_line_parts& parts, int rc,
                        uint8_t sig_class, const uint8_t* sig_keyid, uint32_t sig_time, const std::string& signer) {
    char keyid[KEY_ID_TEXT_SIZE];
    key_id_text_to(sig_keyid, keyid);
    out += sig_class == 0x20 ? texts.com : texts.sig;
    out += signature_check_marker(rc);
    out += "      ";
    out += keyid;
    if (signature_was_read(rc)) {
        const char* date = cached_date(parts, sig_time);
        if (signer != parts.signer) {
            parts.signer = signer;
            parts.shown_signer = shown_text(signer);
        }
        out += ' ';
        out += date;
        out += ' ';
        if (sig_class != 0x20) out += ' ';
        out += parts.shown_signer;
        out += '\n';
        if (rc != SIGCHK_GOOD) out.append(31, ' ');
    } else {
        // SIGCHK_GOOD never gets here, so the failure branch below always ends this line. With a
        // three-letter word, one-character marker and eight-character key ID, 3 + 1 + 6 + 8 + 13 =
        // 31, the indent used above.
        out.append(13, ' ');
    }
    if (rc != SIGCHK_GOOD) {
        append_failure_text(out, texts, rc);
        out += '\n';
    }
}

}  // namespace zuk
