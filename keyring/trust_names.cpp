// Owner-trust and validity names and the key-description texts.
#include <cstring>

#include "keyring/trust_names.h"
#include "support/messages.h"

namespace zuk {

namespace {

// Turns trust bytes into names, column widths and description lines. The two name tables start in
// English and are overwritten with their translations when a name or width is first asked for, so
// the widths match the names shown. The description lines are translated at each call and their
// tables stay as they are.
char trust_names[8][16] = {"undefined", "unknown", "untrusted", "<3>", "<4>", "marginal", "complete", "ultimate"};
char legit_names[4][16] = {"undefined", "untrusted", "marginal", "complete"};
// Starts at the minimum column width and only grows.
int trust_width = 9;
int legit_width = 9;
bool names_translated = false;

void translate_table(char (*table)[16], int count, int* width) {
    for (int i = 0; i < count; ++i) {
        const char* t = translate(table[i]);
        // A text that came back unchanged needs no copy, and copying an entry onto itself would be
        // an undefined overlap.
        if (t != table[i] && strcmp(t, table[i]) != 0) {
            strncpy(table[i], t, 15);
            // strncpy adds no terminator when the translation has 15 bytes or more.
            table[i][15] = '\0';
        }
        // Measured after the cut, in bytes, so no width exceeds 15.
        int len = int(strlen(table[i]));
        if (len > *width) *width = len;
    }
}

void translate_names_once() {
    if (names_translated) return;
    // A second pass would look up names that are already translated.
    names_translated = true;
    translate_table(trust_names, 8, &trust_width);
    translate_table(legit_names, 4, &legit_width);
}

const char* const owner_messages[8] = {
    "", "", "This user is untrusted to certify other keys.\n", "", "",
    "This user is generally trusted to certify other keys.\n",
    "This user is completely trusted to certify other keys.\n",
    "This axiomatic key is ultimately trusted to certify other keys.\n"};

const char* const cert_messages[8] = {
    "  Questionable certification from:\n  ", "  Questionable certification from:\n  ",
    "  Untrusted certification from:\n  ", "", "",
    "  Generally trusted certification from:\n  ", "  Completely trusted certification from:\n  ",
    "  Axiomatically trusted certification from:\n  "};

const char* const legit_messages[4] = {
    "This key/userID association is not certified.\n", "This key/userID association is not certified.\n",
    "This key/userID association is marginally certified.\n",
    "This key/userID association is fully certified.\n"};

const char* translated(const char* text) { return *text ? translate(text) : text; }

}  // namespace

const char* owner_trust_name(uint8_t trust) {
    translate_names_once();
    // The mask drops the flag bits and keeps the index inside the table: 0x87 & 7 = 7, "ultimate".
    return trust_names[trust & 7];
}

const char* validity_name(uint8_t trust) {
    translate_names_once();
    return legit_names[trust & 3];
}

int owner_trust_width() {
    translate_names_once();
    return trust_width;
}

int validity_width() {
    translate_names_once();
    return legit_width;
}

const char* owner_trust_message(uint8_t trust) { return translated(owner_messages[trust & 7]); }
// A signature trust byte of 0xC7 gives index 7, the axiomatic line.
const char* certification_message(uint8_t sig_trust) { return translated(cert_messages[sig_trust & 7]); }
const char* validity_message(uint8_t trust) { return translated(legit_messages[trust & 3]); }

}  // namespace zuk
