#include "driver/startup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/secret_memory.h"
#include "support/settings.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

// Hashes text into a 16-byte key (secret: wiped before return) and hands it
// to the list.
void queue_pass_phrase(const char* text, size_t len, void (*add)(const uint8_t*)) {
    uint8_t key[PASSKEYSIZE];
    hash_pass_phrase(text, len, key);
    add(key);
    explicit_bzero(key, sizeof key);
}

void add_given(const uint8_t* key) { given_pass_append(key); }
void add_good(const uint8_t* key) { good_pass_push(key); }

// One line from the descriptor, read a byte at a time so that nothing after
// the line is consumed. The buffer holds the pass phrase and is wiped. A
// line longer than the buffer is cut; the rest of it is read and dropped.
// A descriptor that fails at the first read (not open, say) gives nothing:
// false, with errno telling why.
bool read_pass_phrase_fd(int fd) {
    char buf[256];
    size_t len = 0;
    for (bool first = true;; first = false) {
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && first) return false;
        if (got != 1 || c == '\n') break;
        if (len < sizeof buf) buf[len++] = c;
    }
    queue_pass_phrase(buf, len, add_given);
    explicit_bzero(buf, sizeof buf);
    return true;
}

}  // namespace

void take_pass_phrases(int argc, char** argv) {
    if (const char* env = std::getenv("ZUKPASS")) {
        queue_pass_phrase(env, std::strlen(env), add_good);
        // Once hashed, the pass phrase leaves the environment: no pager or
        // other child inherits it, and the process's memory no longer
        // holds it.
        scrub_environment_variable("ZUKPASS");
    }

    // Pass phrases on the command line are blanked in place so that they no
    // longer show in the process list; the option loop later skips them.
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] != '-' || arg[1] != 'z') continue;
        char* phrase = arg + 2;
        if (*phrase == '\0') {
            if (i + 1 >= argc) break;
            phrase = argv[++i];
        }
        size_t len = std::strlen(phrase);
        queue_pass_phrase(phrase, len, add_given);
        std::memset(phrase, ' ', len);
    }

    const char* fd_text = std::getenv("ZUKPASSFD");
    if (fd_text && *fd_text) {
        // Only a descriptor number: atoi would read any other text as 0,
        // standard input, and take the data there for a pass phrase.
        char* end = nullptr;
        errno = 0;
        long number = std::strtol(fd_text, &end, 10);
        if (*end != '\0' || errno != 0 || number < 0 || number > INT_MAX) {
            msg("\n\aError: ZUKPASSFD '%s' is not a descriptor number.\n", fd_text);
            exitZUK(5);
        }
        int fd = static_cast<int>(number);
        if (!read_pass_phrase_fd(fd)) {
            msg("\n\aError: cannot read a pass phrase from descriptor %d (ZUKPASSFD): %s.\n", fd,
                std::strerror(errno));
            exitZUK(5);
        }
    }
}

void set_default_names() {
    std::string problem = zukpath_problem();
    if (!problem.empty()) {
        msg("\n\aError: ZUKPATH '%s' cannot be used: %s.\n", std::getenv("ZUKPATH"), translate(problem.c_str()));
        exitZUK(5);
    }
    Settings& s = settings();
    s.PUBRING = config_dir_path("pubring.zuk");
    s.SECRING = config_dir_path("secring.zuk");
    s.RANDSEED = config_dir_path("randseed.bin");
    s.MYNAME.clear();
}

void read_config_file(bool report_missing) {
    std::string name = config_dir_path("zuk.ini");
    if (!path_exists(name)) name = config_dir_path("config.txt");
    if (!path_exists(name)) {
        if (report_missing) msg("\aNo configuration file found.\n");
        return;
    }
    if (read_config(name) < 0) std::exit(5);
}

void open_status_fd() {
    const int fd = settings().STATUSFD;
    if (fd < 0 || open_status_stream(fd) == STATUS_STREAM_OK) return;
    msg("\n\aError: status descriptor %d is not open for writing.\n", fd);
    exitZUK(5);
}

}  // namespace zuk
