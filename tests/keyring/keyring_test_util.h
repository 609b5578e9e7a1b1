// Helpers of the keyring and trust tests: capturing the message stream,
// walking a keyring file's packets, and a scratch environment whose
// settings name scratch keyrings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "crypto/passphrase.h"
#include "keyring/key_packets.h"
#include "format/framing_capture.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "common/test_util.h"
#include "driver/run_reset.h"

namespace zuktest {

using MsgCapture = MessageCapture;

// Answers typed at the console, fed through a pipe; the console is given
// back on destruction or on the next type().
class TypedKeys {
public:
    TypedKeys() = default;
    ~TypedKeys() { reset(); }
    TypedKeys(const TypedKeys&) = delete;
    TypedKeys& operator=(const TypedKeys&) = delete;
    void type(const std::string& keys) {
        reset();
        int fds[2];
        if (pipe(fds) != 0) return;
        ssize_t written = write(fds[1], keys.data(), keys.size());
        (void)written;
        close(fds[1]);
        read_fd_ = fds[0];
        echo_ = tmpfile();
        zuk::set_console_for_test(read_fd_, echo_);
    }
    void reset() {
        zuk::set_console_for_test(-1, nullptr);
        if (read_fd_ >= 0) close(read_fd_);
        if (echo_) fclose(echo_);
        read_fd_ = -1;
        echo_ = nullptr;
    }

private:
    int read_fd_ = -1;
    FILE* echo_ = nullptr;
};

// One packet of a keyring as read_keyring_packet sees it.
struct PacketInfo {
    long pos;
    int status;
    uint8_t ctb;
    uint8_t trust;
    std::string userid;
};

// Reads packets until end of file or the first status other than KR_OK
// (which is the last entry), asking for n so that key packets are parsed.
inline std::vector<PacketInfo> read_packets(const std::string& path, int limit = 100000) {
    std::vector<PacketInfo> out;
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
    if (!f) return out;
    zuk::mp_register n, e;
    for (int i = 0; i < limit; ++i) {
        PacketInfo p{zuk::buffered_tell(*f), 0, 0, 0, {}};
        uint8_t uid[256];
        uint8_t keyid[8];
        p.status = zuk::read_keyring_packet(*f, nullptr, {.ctb = &p.ctb, .userid = uid, .n = n, .e = e,
                                                         .sig_keyid = keyid, .trust = &p.trust});
        if (p.status == zuk::KR_OK && p.ctb == zuk::KEY_CTB_USER_ID) p.userid = zuk::userid_text(uid);
        out.push_back(p);
        if (p.status != zuk::KR_OK) break;
    }
    f.reset();
    return out;
}

// The trust byte that follows each user ID, in file order.
inline std::vector<int> userid_trust_bytes(const std::string& path) {
    std::vector<int> out;
    auto packets = read_packets(path);
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        if (packets[i].ctb == zuk::KEY_CTB_USER_ID)
            out.push_back(packets[i + 1].ctb == zuk::KEY_CTB_TRUST ? packets[i + 1].trust : -1);
    return out;
}

// Default settings, no pass phrases known, working files forgotten, the
// keyrings named in a scratch directory.
class KeyringEnv {
public:
    KeyringEnv() {
        zuk::reset_run_state();
        zuk::settings().PUBRING = dir.file("pubring.zuk");
        zuk::settings().SECRING = dir.file("secring.zuk");
    }
    ~KeyringEnv() { zuk::reset_run_state(); }
    ScratchDir dir;
};

inline void add_given_pass(const std::string& phrase) {
    uint8_t key[zuk::PASSKEYSIZE];
    zuk::hash_pass_phrase(phrase.data(), phrase.size(), key);
    zuk::given_pass_append(key);
}

}  // namespace zuktest
