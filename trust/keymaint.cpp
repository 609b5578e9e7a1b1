// The maintenance pass: builds the graph of keys, user IDs and signatures
// from a public keyring (pass 1), traces signature chains from the user's
// own keys (pass 2) and writes back every trust byte that changed (pass 3).
// The graph keeps, for each key, user ID and signature, the trust byte read,
// so that pass 3 reads the keyring again only to write what changed.
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "crypto/mp.h"
#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "keyring/userid_table.h"
#include "support/buffered_file.h"
#include "support/exit.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"
#include "trust/maint_state.h"
#include "trust/maint_walk.h"
#include "trust/trust_dialogs.h"

namespace zuk {

namespace {

// Derives the trust bytes of a public keyring from the owner trust of its keys and the signatures
// between them. maint_pass sets up a Pass, has build_graph read the keyring into linked records,
// lets trace_all spread owner trust from the axiomatic keys along their signatures, and then calls
// maint_final, which walks the file again in step with the records and compares or writes each
// byte. The functions share the graph through the pointer pass, which is set just while maint_pass
// runs, and the options and counters through state, which outlives a pass. The steps depend on
// this order, since a user ID's validity is known only once its signatures have been given their
// signers' trust.
struct id_record;
struct sig_record;

struct pk_record {
    pk_record* pk_next;       // next key in keyring order
    pk_record* pk_hash_next;  // next in its hash bucket
    id_record* pk_userids;
    sig_record* pk_signed;    // signatures made by this key
    long pk_first_uid_pos;    // offset of its first user ID (when it has one)
    uint8_t pk_keyid[KEYFRAGSIZE];
    uint8_t pk_trust;
    uint8_t pk_trust_read;    // as the keyring holds it
    uint8_t pk_depth;
    bool pk_traced;           // pk_depth holds the depth it was traced at
    bool pk_in_ring;          // seen as a key of the keyring (not only as a signer)
};

struct id_record {
    id_record* id_next;
    pk_record* id_key;
    sig_record* id_sigs;
    const char* id_name;      // kept when details are shown, or for a key whose owner trust may be asked
    uint8_t id_trust;
    uint8_t id_trust_read;
};

struct sig_record {
    sig_record* sig_next;      // next signature on the same user ID
    id_record* sig_id;
    pk_record* sig_from;
    sig_record* sig_next_from; // next signature by the same signer
    uint8_t sig_trust;
    uint8_t sig_trust_read;
};

// Memory of one pass: 4000-byte blocks released together at its end.
class Pool {
public:
    // Hands out zeroed memory, since blocks are cleared when allocated and no part is given out
    // twice. Sizes are rounded up to a multiple of 8 to keep the records aligned, for example 57
    // to 64. A record never spans two blocks; what is left of the old block stays unused.
    void* carve(size_t size) {
        size = (size + 7) & ~size_t(7);
        if (size >= size_t(ALLOC_UNIT)) fatal_check("size < ALLOC_UNIT", __LINE__);
        if (blocks_.empty() || used_ + size > size_t(ALLOC_UNIT)) new_block();
        void* p = blocks_.back().get() + used_;
        used_ += size;
        return p;
    }
    // The limit leaves room for the terminating zero: 3999 characters fill a block exactly. The
    // copy lives until release().
    const char* store_str(const char* s) {
        size_t len = strlen(s);
        if (len > size_t(ALLOC_UNIT) - 1) {
            fprintf(stderr, "store_str: string too long\n");
            return nullptr;
        }
        // Strings go to blocks of their own, packed one after another.
        if (!str_block_ || str_used_ + len + 1 > size_t(ALLOC_UNIT)) {
            str_blocks_.emplace_back(new uint8_t[ALLOC_UNIT]());
            str_block_ = str_blocks_.back().get();
            str_used_ = 0;
        }
        char* p = reinterpret_cast<char*>(str_block_ + str_used_);
        memcpy(p, s, len + 1);
        str_used_ += len + 1;
        return p;
    }
    // Counts whole blocks, not bytes in use: three record blocks and one string block give 16000.
    long total() const { return long(blocks_.size() + str_blocks_.size()) * ALLOC_UNIT; }
    void release() {
        blocks_.clear();
        str_blocks_.clear();
        used_ = 0;
        str_block_ = nullptr;
        str_used_ = 0;
    }

    // Ends the whole program with exit code 7, so callers need no error path after it.
    [[noreturn]] static void fatal_check(const char* what, unsigned line) {
        fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", what, "keymaint", line);
        exitZUK(7);
    }

private:
    void new_block() {
        blocks_.emplace_back(new uint8_t[ALLOC_UNIT]());
        used_ = 0;
    }
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;      // records
    std::vector<std::unique_ptr<uint8_t[]>> str_blocks_;  // strings
    size_t used_ = 0;
    uint8_t* str_block_ = nullptr;
    size_t str_used_ = 0;
};

// The key table starts with 2^14 buckets and grows fourfold whenever it
// holds more than two keys a bucket, so that a look-up stays short on a
// keyring of any size.
constexpr int FIRST_BUCKET_BITS = 14;

using TrustAnswers = std::unordered_map<uint64_t, int>;  // by key_id_number

struct Pass {
    Pool pool;
    // Keys by a hash of the whole key ID: chains through the records
    // themselves, so a key costs no memory beyond its pooled record.
    std::vector<pk_record*> buckets = std::vector<pk_record*>(size_t(1) << FIRST_BUCKET_BITS);
    int bucket_bits = FIRST_BUCKET_BITS;
    size_t keys = 0;  // records in the buckets
    pk_record* first = nullptr;
    pk_record* last = nullptr;
    int weight[8] = {0};
    int threshold = 0;
    int half = 0;
    int max_cert_depth = 4;
    // The owner-trust answers of this run's passes over the keyring, by key
    // ID: a pass run again (the keyring changed while the first one asked)
    // takes them from here instead of asking again.
    TrustAnswers* answers = nullptr;
    bool again = false;      // this is such a pass: a question not answered before cannot be asked
    bool unanswered = false; // and one was needed
    // With details, pass 2 shows a line for every signature it follows:
    // they are gathered here and written a block at a time, not one write
    // each.
    std::string trace_lines;
    FirstUserIds* names = nullptr;  // the signers' first user IDs pass 1 gathers, when asked for
};

MaintState state;
Pass* pass = nullptr;

// No constructor runs: the records rely on the pool's zeroed memory for null links, zero trust and
// false flags. No destructor runs either, so a record type must not own anything.
template <typename T>
T* new_record() {
    return static_cast<T*>(pass->pool.carve(sizeof(T)));
}

pk_record*& bucket_of(const uint8_t* keyid) {
    return pass->buckets[(key_id_number(keyid) * 0x9E3779B97F4A7C15u) >> (64 - pass->bucket_bits)];
}

// Four times the buckets, every record chained again into its new one.
void grow_key_table() {
    std::vector<pk_record*> old = std::move(pass->buckets);
    pass->bucket_bits += 2;
    pass->buckets.assign(size_t(1) << pass->bucket_bits, nullptr);
    for (pk_record* chain : old)
        while (chain) {
            pk_record* pk = chain;
            chain = pk->pk_hash_next;
            pk_record*& bucket = bucket_of(pk->pk_keyid);
            pk->pk_hash_next = bucket;
            bucket = pk;
        }
}

pk_record* find_or_create_key(const uint8_t* keyid) {
    for (pk_record* pk = bucket_of(keyid); pk; pk = pk->pk_hash_next)
        if (memcmp(pk->pk_keyid, keyid, KEYFRAGSIZE) == 0) return pk;
    if (++pass->keys > 2 * pass->buckets.size()) grow_key_table();
    pk_record* pk = new_record<pk_record>();
    memcpy(pk->pk_keyid, keyid, KEYFRAGSIZE);
    pk_record*& bucket = bucket_of(keyid);
    pk->pk_hash_next = bucket;
    bucket = pk;
    return pk;
}

// Scales the weights so that either kind of signature can reach the threshold in whole numbers.
// With 1 complete or 2 marginals needed, the threshold is 2, a marginal signature weighs 1 and a
// complete one 2. Other owner trust values keep weight 0.
void compute_weights() {
    Settings& s = settings();
    // The setting itself is raised, so the change lasts beyond this pass: 3 completes and 2
    // marginals become 3 and 3.
    if (s.COMPLETES_NEEDED > s.MARGINALS_NEEDED) s.MARGINALS_NEEDED = s.COMPLETES_NEEDED;
    int c = s.COMPLETES_NEEDED, m = s.MARGINALS_NEEDED;
    pass->threshold = c * m;
    pass->half = pass->threshold / 2;
    for (int& w : pass->weight) w = 0;
    pass->weight[KC_OWNER_MARGINAL] = c;
    pass->weight[KC_OWNER_COMPLETE] = m;
    pass->weight[KC_OWNER_ULTIMATE] = pass->threshold;
}

void flush_trace_lines() {
    if (pass->trace_lines.empty()) return;
    msg_raw("%s", pass->trace_lines.c_str());
    pass->trace_lines.clear();
}

// One line of the trace: mark and name, indented by the depth.
void show_trace_line(int depth, const char* mark, const char* name) {
    constexpr size_t TRACE_BLOCK = 65536;
    std::string& lines = pass->trace_lines;
    lines.append(size_t(2 * depth), ' ');
    lines += mark;
    lines += name;
    lines += '\n';
    if (lines.size() >= TRACE_BLOCK) flush_trace_lines();
}

// Uses the signer's owner trust as copied into the signature by trace_key, not the signer's
// record, so a signature counts once its signer has been traced.
int sig_weight(const sig_record* sig) { return pass->weight[sig->sig_trust & KC_OWNERTRUST_MASK]; }

// Bits 0-1 of the user ID's trust byte from the signatures on it.
uint8_t compute_validity(id_record* id) {
    // The result reflects the signatures weighted so far. During pass 2 it can still rise, which
    // is why pass 3 calls this again for every user ID.
    uint8_t legit;
    if (id->id_key->pk_trust & KC_AXIOMATIC) {
        legit = KC_LEGIT_COMPLETE;
    } else {
        int sum = 0;
        for (sig_record* sig = id->id_sigs; sig; sig = sig->sig_next) sum += sig_weight(sig);
        // With threshold 2 and half 1, one marginal signature gives sum 1 and a marginal validity,
        // and two give a complete one. With threshold 8 and half 4, a sum of 2 is still untrusted.
        if (sum == 0)
            legit = KC_LEGIT_UNKNOWN;
        else if (sum < pass->half)
            legit = KC_LEGIT_UNTRUSTED;
        else if (sum < pass->threshold)
            legit = KC_LEGIT_MARGINAL;
        else
            legit = KC_LEGIT_COMPLETE;
    }
    id->id_trust = uint8_t((id->id_trust & ~KC_LEGIT_MASK) | legit);
    return legit;
}

bool userid_table_built = false;

std::string first_userid_of(const pk_record* pk) {
    if (pk->pk_userids && pk->pk_userids->id_name) return pk->pk_userids->id_name;
    if (!userid_table_built) {
        setup_userid_table();
        userid_table_built = true;
    }
    const char* name = lookup_user_id(pk->pk_keyid);
    return name ? name : std::string("(KeyID: 0x") + key_id_text(pk->pk_keyid) + ")";
}

void ask_trust_for(pk_record* pk) {
    uint64_t id = key_id_number(pk->pk_keyid);
    auto given = pass->answers->find(id);
    int answer = given == pass->answers->end() ? -1 : given->second;
    if (answer < 0 && pass->again) {
        pass->unanswered = true;
        return;
    }
    if (answer < 0) {
        flush_trace_lines();
        answer = ask_owner_trust(first_userid_of(pk), pk->pk_trust);
        pass->answers->emplace(id, answer);
    }
    pk->pk_trust = uint8_t((pk->pk_trust & ~KC_OWNERTRUST_MASK) | (answer & KC_OWNERTRUST_MASK));
}

void trace_key(pk_record* key, int depth) {
    if (depth > pass->max_cert_depth) {
        flush_trace_lines();
        Pool::fatal_check("depth <= max_cert_depth", __LINE__);
    }
    if (key->pk_traced && key->pk_depth <= depth) return;
    key->pk_traced = true;
    key->pk_depth = uint8_t(depth);

    if ((key->pk_trust & KC_OWNERTRUST_MASK) == KC_OWNER_UNDEFINED) {
        for (id_record* id = key->pk_userids; id; id = id->id_next)
            if (compute_validity(id) == KC_LEGIT_COMPLETE) {
                ask_trust_for(key);
                break;
            }
    }
    for (sig_record* sig = key->pk_signed; sig; sig = sig->sig_next_from) {
        id_record* id = sig->sig_id;
        if (!(sig->sig_trust & KC_SIG_CHECKED)) {
            sig->sig_trust = uint8_t((sig->sig_trust & ~(KC_OWNERTRUST_MASK | KC_CONTIG)) | KC_OWNER_UNTRUSTED);
            if (state.show_details) show_trace_line(depth, "  X ", id->id_name ? id->id_name : "");
        } else {
            sig->sig_trust = uint8_t((sig->sig_trust & ~KC_OWNERTRUST_MASK) |
                                     (key->pk_trust & KC_OWNERTRUST_MASK) | KC_CONTIG);
            if (state.show_details) show_trace_line(depth, "  > ", id->id_name ? id->id_name : "");
        }
        pk_record* target = id->id_key;
        if (sig_weight(sig) == 0 || (target->pk_trust & KC_AXIOMATIC)) continue;
        if (target->pk_traced && depth + 1 >= target->pk_depth) continue;
        int total = 0;
        for (int level = 0; level < pass->max_cert_depth; ++level) {
            for (sig_record* s = id->id_sigs; s; s = s->sig_next)
                if (s->sig_from->pk_traced && s->sig_from->pk_depth == level) total += sig_weight(s);
            if (total >= pass->threshold) {
                trace_key(target, level + 1);
                break;
            }
        }
    }
}

// The first user ID of every key that signs a signature of the graph,
// read again from where pass 1 found it: a trust table of this keyring
// names no other key. On a reading that differs, none are known.
void gather_signer_names(BufferedFile& f) {
    FirstUserIds& names = *pass->names;
    for (const pk_record* pk = pass->first; pk; pk = pk->pk_next) {
        if (!pk->pk_signed || !pk->pk_userids) continue;
        uint8_t ctb = 0;
        uint8_t userid[256];
        if (!buffered_seek(f, pk->pk_first_uid_pos) ||
            read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid}) != KR_OK || ctb != KEY_CTB_USER_ID) {
            names.clear();
            return;
        }
        names.add(key_id_number(pk->pk_keyid), shown_userid(userid));
    }
    names.finish();
}

// Pass 1: the graph and the axiomatic keys.
int build_graph(BufferedFile& f, const KeyIdList* new_keys) {
    MaintWalker walker;
    walker.f = &f;
    WalkItem item;
    pk_record* key = nullptr;
    id_record* id = nullptr;
    id_record** id_tail = nullptr;
    sig_record** sig_tail = nullptr;
    bool listing_ids = false;  // details: this key's user IDs are listed as they come
    int userids_listed = 0;
    int axiomatic = 0;
    int status;
    while ((status = maint_walk_next(walker, item)) == 1) {
        switch (item.kind) {
            case WalkKind::KEY: {
                pk_record* pk = find_or_create_key(item.keyid);
                if (pk->pk_in_ring) {
                    msg("Keyring contains duplicate key: %s\n", key_id_text(item.keyid));
                    return -1;
                }
                pk->pk_in_ring = true;
                if (pass->last)
                    pass->last->pk_next = pk;
                else
                    pass->first = pk;
                pass->last = pk;
                uint8_t trust = item.trust;
                bool listed = false;
                for (size_t i = 0; new_keys && i < new_keys->size() && !listed; ++i)
                    listed = memcmp((*new_keys)[i].data(), item.keyid, KEYFRAGSIZE) == 0;
                listing_ids = false;
                if ((trust & KC_AXIOMATIC) || listed) {
                    if (check_own_key(f, item.pos, trust) == 0) {
                        trust |= KC_AXIOMATIC | KC_OWNER_ULTIMATE;
                        ++axiomatic;
                        if (state.show_details) msg_raw("* %s", key_id_text(item.keyid));
                    } else {
                        // No longer one of the user's own keys: an ultimate
                        // owner trust drops to complete; the other bits stay.
                        trust &= uint8_t(~KC_AXIOMATIC);
                        if ((trust & KC_OWNERTRUST_MASK) == KC_OWNER_ULTIMATE)
                            trust = uint8_t((trust & ~KC_OWNERTRUST_MASK) | KC_OWNER_COMPLETE);
                        if (state.show_details) msg_raw(". %s", key_id_text(item.keyid));
                    }
                    listing_ids = state.show_details;
                    userids_listed = 0;
                }
                pk->pk_trust = trust;
                pk->pk_trust_read = item.trust;
                key = pk;
                id = nullptr;
                id_tail = &pk->pk_userids;
                sig_tail = nullptr;
                break;
            }
            case WalkKind::REVOCATION:
                // A revoked key introduces no one. Its disabled bit and the
                // uninterpreted bits are kept.
                if (key)
                    key->pk_trust = uint8_t((key->pk_trust & ~(KC_OWNERTRUST_MASK | KC_AXIOMATIC)) |
                                            KC_OWNER_UNTRUSTED);
                break;
            case WalkKind::USER_ID: {
                if (!key) break;
                id = new_record<id_record>();
                id->id_key = key;
                std::string text = shown_userid(item.userid);
                const bool first = id_tail == &key->pk_userids;
                if (first) key->pk_first_uid_pos = item.pos;
                // The owner trust of a key is asked with its first user ID.
                const bool may_be_asked = first && (key->pk_trust & KC_OWNERTRUST_MASK) == KC_OWNER_UNDEFINED;
                if (state.show_details || may_be_asked) id->id_name = pass->pool.store_str(text.c_str());
                uint8_t legit = (key->pk_trust & KC_AXIOMATIC) ? KC_LEGIT_COMPLETE : KC_LEGIT_UNKNOWN;
                id->id_trust = uint8_t((item.trust & ~KC_LEGIT_MASK) | legit);
                id->id_trust_read = item.trust;
                *id_tail = id;
                id_tail = &id->id_next;
                sig_tail = &id->id_sigs;
                if (listing_ids) {
                    if (userids_listed++ == 0)
                        msg_raw("  %s\n", text.c_str());
                    else
                        msg_raw("          %s\n", text.c_str());
                }
                break;
            }
            case WalkKind::SIGNATURE: {
                if (!id) break;
                sig_record* sig = new_record<sig_record>();
                sig->sig_id = id;
                sig->sig_from = find_or_create_key(item.keyid);
                sig->sig_next_from = sig->sig_from->pk_signed;
                sig->sig_from->pk_signed = sig;
                sig->sig_trust = item.trust & KC_SIG_CHECKED;
                sig->sig_trust_read = item.trust;
                *sig_tail = sig;
                sig_tail = &sig->sig_next;
                break;
            }
        }
    }
    if (listing_ids && userids_listed == 0) msg_raw("\n");
    // A packet passed over may hide a user ID that a walk of first user IDs
    // finds: then the names are not known.
    if (pass->names && status == 0 && walker.every_packet_read) gather_signer_names(f);
    if (status < 0) return status;
    if (axiomatic == 0 && state.show_details) msg("No ultimately-trusted keys.\n");
    return 0;
}

// Pass 2: trace from every axiomatic key.
void trace_all() {
    for (pk_record* pk = pass->first; pk; pk = pk->pk_next) {
        if (!(pk->pk_trust & KC_AXIOMATIC)) continue;
        if (state.show_details && pk->pk_userids && pk->pk_userids->id_name)
            show_trace_line(0, "* ", pk->pk_userids->id_name);
        if ((pk->pk_trust & KC_OWNERTRUST_MASK) == KC_OWNER_UNDEFINED) ask_trust_for(pk);
        trace_key(pk, 0);
    }
    flush_trace_lines();
}

// The bits of a key's or signature's trust byte that maintenance computes:
// the axiomatic or contiguous bit and the trust level.
constexpr uint8_t COMPUTED_TRUST_BITS = 0x87;

// Pass 3, counting: the trust bytes whose bits under their mask differ from
// those computed, against the bytes pass 1 read.
int count_changed_trust() {
    int changes = 0;
    auto count = [&changes](uint8_t computed, uint8_t read, uint8_t mask) {
        if ((computed & mask) != (read & mask)) ++changes;
    };
    for (const pk_record* pk = pass->first; pk; pk = pk->pk_next) {
        count(pk->pk_trust, pk->pk_trust_read, COMPUTED_TRUST_BITS);
        for (id_record* id = pk->pk_userids; id; id = id->id_next) {
            compute_validity(id);
            count(id->id_trust, id->id_trust_read, KC_LEGIT_MASK);
            for (const sig_record* sig = id->id_sigs; sig; sig = sig->sig_next)
                count(sig->sig_trust, sig->sig_trust_read, COMPUTED_TRUST_BITS);
        }
    }
    return changes;
}

int internal_error() {
    msg_raw("maint_final: internal error\n");
    return -1;
}

// Pass 3, writing: a walk of the keyring in step with the graph that pass 1
// built from it puts each computed trust byte over one that differs. The
// graph keeps no offsets, which would cost more than this walk when
// something changed -> 0, or negative.
int write_changed_trust(BufferedFile& f) {
    MaintWalker walker;
    walker.f = &f;
    WalkItem item;
    pk_record* pk = nullptr;    // the current key; the next one follows pk->pk_next
    id_record* id = nullptr;    // the next user ID of the current key
    sig_record* sig = nullptr;  // the next signature of the current user ID
    bool started = false;
    int status;
    while ((status = maint_walk_next(walker, item)) == 1) {
        uint8_t computed = 0, mask = COMPUTED_TRUST_BITS;
        switch (item.kind) {
            case WalkKind::KEY:
                pk = started ? (pk ? pk->pk_next : nullptr) : pass->first;
                started = true;
                if (!pk || memcmp(pk->pk_keyid, item.keyid, KEYFRAGSIZE) != 0 || sig || id) return internal_error();
                id = pk->pk_userids;
                computed = pk->pk_trust;
                break;
            case WalkKind::REVOCATION:
                continue;
            case WalkKind::USER_ID:
                if (!id || sig) return internal_error();
                computed = id->id_trust;
                mask = KC_LEGIT_MASK;
                sig = id->id_sigs;
                id = id->id_next;
                break;
            case WalkKind::SIGNATURE:
                if (!sig || memcmp(sig->sig_from->pk_keyid, item.keyid, KEYFRAGSIZE) != 0) return internal_error();
                computed = sig->sig_trust;
                sig = sig->sig_next;
                break;
        }
        if ((computed & mask) != (item.trust & mask) && write_trust_at(f, computed, item.trust_pos) != 0) return -1;
    }
    if (status < 0) return status;
    const pk_record* left = started ? (pk ? pk->pk_next : nullptr) : pass->first;
    if (id || sig || left) return internal_error();
    return 0;
}

// Pass 3: the trust bytes that differ from the computed ones, counted and,
// unless only checking, written -> the count, or negative.
int settle_trust(const std::string& keyring) {
    BufferedFileHandle file;
    if (!state.check_only) {
        file = open_buffered_reader(keyring, true);
        if (!file) {
            cant_open_keyring_msg(keyring);
            return -1;
        }
    }
    int changes = count_changed_trust();
    if (file && changes > 0) {
        if (int written = write_changed_trust(*file); written != 0) return written;
    }
    return changes;
}

// Passes 1 to 3 once. change (when given) is committed before pass 3
// writes; when another run changed the keyring since pass 1 read it, the
// pass sets again and writes nothing. A pass run again (again set on the
// way in) gives the owner-trust answers of the first, and gives up
// (KEYRING_CHANGED_MEANWHILE) when the changed keyring needs one that was
// not asked.
int run_pass(const std::string& keyring, const KeyIdList* new_keys, KeyringChange* change, TrustAnswers& answers,
             bool& again, FirstUserIds* names) {
    Pass current;
    current.answers = &answers;
    current.names = names;
    if (names) names->clear();
    current.again = again;
    again = false;
    pass = &current;
    userid_table_built = false;
    state.answers_needed = 0;
    current.max_cert_depth = settings().CERT_DEPTH > 8 ? 8 : (settings().CERT_DEPTH < 0 ? 0 : settings().CERT_DEPTH);

    const std::string& secring = settings().SECRING;
    state.secring = open_buffered_reader(secring, false);
    if (!state.secring) msg("\nCan't open secret key ring file '%s'\n", secring.c_str());

    clear_keyring_list();
    add_keyring_to_list(keyring);
    compute_weights();

    int status = 0;
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) {
        cant_open_keyring_msg(keyring);
        status = -1;
    }
    bool talk = state.show_details || settings().verbose;
    if (f) {
        if (talk) msg("\nPass 1: Looking for the \"ultimately-trusted\" keys...\n");
        status = build_graph(*f, new_keys);
        if (status != 0 && names) names->clear();
        f.reset();
    }
    state.secring.reset();

    if (status == 0) {
        if (talk) msg("\nPass 2: Tracing signature chains...\n");
        trace_all();
        if (current.unanswered && change) status = change->give_up_changed();
    }
    if (status == 0) {
        if (settings().verbose) msg_raw("\nPass 3: %s keyring...\n", state.check_only ? "Checking with" : "Updating");
        const int committed = change ? change->commit() : KEYRING_SAME;
        if (committed == KEYRING_CHANGED)
            again = true;
        else if (committed != KEYRING_SAME)
            status = committed;
        else
            status = settle_trust(keyring);
    }
    if (status >= 0)
        status += state.answers_needed;
    else if (settings().verbose)
        msg_raw("maintenance pass: error exit = %d\n", status);
    if (settings().verbose) msg_raw("\nMemory used: %ldk\n", current.pool.total() / 1024);

    free_userid_table();
    current.pool.release();
    pass = nullptr;
    return status;
}

}  // namespace

MaintState& maint_state() { return state; }

// The copy is valid until the running pass ends, when the pool is released.
const char* store_str(const char* text) { return pass ? pass->pool.store_str(text) : nullptr; }

int maint_pass(const std::string& keyring, const KeyIdList* new_keys, FirstUserIds* names) {
    // A pass that writes a keyring (not a working copy of one) changes it
    // under its lock; the owner-trust questions of pass 2 come before pass 3
    // writes.
    std::optional<KeyringChange> change;
    if (!state.check_only && !is_registered_tempfile(keyring)) change.emplace(keyring);
    if (change && change->status() != 0) return change->status();
    TrustAnswers answers;
    bool again = false;
    for (;;) {
        int status = run_pass(keyring, new_keys, change ? &*change : nullptr, answers, again, names);
        if (!again) return status;
        // The keyring changed while the pass asked or computed: it runs
        // again, under the lock now held, on the keyring as it is, with the
        // answers given.
    }
}

// Sets both options itself, since state keeps whatever an earlier command left in it.
int maint_update(const std::string& keyring, const KeyIdList* new_keys) {
    state.show_details = false;
    state.check_only = false;
    return maint_pass(keyring, new_keys);
}

}  // namespace zuk
