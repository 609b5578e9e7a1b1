// The read policy: what a script asks of the signatures of a read before
// it counts as good, judged from what the signature checks found.
#include <cstring>

#include "driver/read_verdict.h"
#include "keyring/trust_bytes.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

// A signer known to be another than the key named: by key ID always, by
// fingerprint once the signer's key was found.
bool by_other_signer(const checked_signature& sig, const key_selector& named) {
    if (named.kind == SELECT_BY_FINGERPRINT)
        return sig.signer_found && std::memcmp(sig.fingerprint, named.fingerprint, sizeof named.fingerprint) != 0;
    return std::memcmp(sig.keyid, named.keyid, KEYFRAGSIZE) != 0;
}

// The rule one signature fails. A signature that is not good fails no rule
// of its own, unless it is by another signer than the one named: its block
// then lacks a good signature.
int rule_failed_by(const checked_signature& sig, const read_policy& policy) {
    if (policy.require_signer && by_other_signer(sig, policy.signer)) return POLICY_OTHER_SIGNER;
    if (!sig.good || !policy.require_valid) return POLICY_MET;
    if (sig.signer.revoked) return POLICY_REVOKED;
    return sig.signer.validity == KC_LEGIT_COMPLETE ? POLICY_MET : POLICY_NOT_VALID;
}

}  // namespace

int make_read_policy(read_policy& policy) {
    const Settings& s = settings();
    policy.require_valid = s.REQUIREVALID;
    policy.require_signer = !s.REQUIRESIGNER.empty();
    if (!policy.require_signer) return 0;
    policy.signer = make_key_selector(s.REQUIRESIGNER);
    const bool names_one_key = policy.signer.kind == SELECT_BY_FINGERPRINT ||
                               (policy.signer.kind == SELECT_BY_KEY_ID && policy.signer.whole_key_id);
    if (names_one_key) return 0;
    msg("\n\aSetting REQUIRESIGNER names no single key: '%s'.\n"
        "Give 0x and the 16 digits of its key ID, or its fingerprint.\n",
        s.REQUIRESIGNER.c_str());
    return -1;
}

policy_failure judge_read_policy(const read_verdict& verdict, const read_policy& policy) {
    policy_failure failure;
    if (!policy.require_valid && !policy.require_signer) return failure;
    for (const checked_signature& sig : verdict.signatures) {
        failure.rule = rule_failed_by(sig, policy);
        if (failure.rule != POLICY_MET) {
            std::memcpy(failure.keyid, sig.keyid, KEYFRAGSIZE);
            return failure;
        }
    }
    if (verdict.proven == 0 || verdict.unproven > 0) failure.rule = POLICY_UNSIGNED;
    return failure;
}

const char* policy_rule_word(int rule) {
    switch (rule) {
    case POLICY_UNSIGNED: return "unsigned";
    case POLICY_NOT_VALID: return "not_valid";
    case POLICY_REVOKED: return "revoked";
    case POLICY_OTHER_SIGNER: return "other_signer";
    default: return "met";
    }
}

void status_policy_failure(const policy_failure& failure) {
    if (failure.rule == POLICY_UNSIGNED)
        status_line("POLICY_FAILED", {status_word(policy_rule_word(failure.rule))});
    else
        status_line("POLICY_FAILED", {status_word(policy_rule_word(failure.rule)), status_key_id(failure.keyid)});
}

void tell_policy_failure(const policy_failure& failure) {
    const char* signer = key_id_text(failure.keyid);
    switch (failure.rule) {
    case POLICY_UNSIGNED:
        msg("\nNot every block read carried a good signature, as the read policy asks, "
            "so the run ends with exit code 1.\n");
        break;
    case POLICY_NOT_VALID:
        msg("\nKey ID %s, which made a signature read, is not valid by the last maintenance pass "
            "(setting REQUIREVALID), so the run ends with exit code 1.\n", signer);
        break;
    case POLICY_REVOKED:
        msg("\nKey ID %s, which made a signature read, has been revoked "
            "(setting REQUIREVALID), so the run ends with exit code 1.\n", signer);
        break;
    case POLICY_OTHER_SIGNER:
        msg("\nKey ID %s made a signature read, not the key that setting REQUIRESIGNER names, "
            "so the run ends with exit code 1.\n", signer);
        break;
    default: break;
    }
}

}  // namespace zuk
