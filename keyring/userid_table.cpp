// The keyring list and the user-ID table that name signers by key ID.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "keyring/userid_table.h"
#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

std::vector<std::string> keyring_list;
// Key ID -> the first user ID of the first key with that ID.
std::unordered_map<uint64_t, std::string>* userid_table = nullptr;
char lookup_buffer[4 * 256];  // a user ID shown escaped: up to four bytes a byte

// Calls found(keyid, userid) for every key of the file that has a user ID;
// found returns true to stop.
template <typename Found>
void walk_first_userids(const std::string& keyring, Found found) {
    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) return;
    BufferedFile& f = *file;
    mp_register n;
    uint8_t keyid[KEYFRAGSIZE];
    bool want_userid = false;
    for (;;) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid, .n = n});
        if (status == KR_EOF) break;
        if (!kr_can_step_over(status)) break;
        if (is_key_packet_type(ctb)) {
            want_userid = status == KR_OK;
            if (want_userid) key_id_of(n, keyid);
            continue;
        }
        if (ctb == KEY_CTB_USER_ID && status == KR_OK && want_userid) {
            want_userid = false;
            if (found(keyid, userid_text(userid))) break;
        }
    }
}

}  // namespace

void add_keyring_to_list(const std::string& keyring) {
    for (const auto& name : keyring_list)
        if (name == keyring) return;
    if (keyring_list.size() >= size_t(MAXKR)) return;  // the list is full: the name is not searched
    keyring_list.push_back(keyring);
}

void clear_keyring_list() { keyring_list.clear(); }

void setup_userid_table() {
    free_userid_table();
    userid_table = new std::unordered_map<uint64_t, std::string>();
    for (const auto& name : keyring_list)
        walk_first_userids(name, [](const uint8_t* keyid, const std::string& userid) {
            userid_table->try_emplace(key_id_number(keyid), userid);
            return false;
        });
}

void free_userid_table() {
    delete userid_table;
    userid_table = nullptr;
}

const char* lookup_user_id(const uint8_t* keyid) {
    if (userid_table) {
        auto it = userid_table->find(key_id_number(keyid));
        if (it == userid_table->end()) return nullptr;
        snprintf(lookup_buffer, sizeof lookup_buffer, "%s", shown_text(it->second).c_str());
        return lookup_buffer;
    }
    bool found_it = false;
    for (const auto& name : keyring_list) {
        walk_first_userids(name, [&](const uint8_t* id, const std::string& userid) {
            if (memcmp(id, keyid, KEYFRAGSIZE) != 0) return false;
            snprintf(lookup_buffer, sizeof lookup_buffer, "%s", shown_text(userid).c_str());
            found_it = true;
            return true;
        });
        if (found_it) return lookup_buffer;
    }
    return nullptr;
}

void announce_updated_key(const char* keyid_text) { msg("Updated keyID: 0x%s\n", keyid_text); }

}  // namespace zuk
