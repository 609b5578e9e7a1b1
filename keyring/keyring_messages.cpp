/*
 * Formats complaints about keyring and key files and hands them to the message functions. Nothing
 * is returned, so a caller still has to pick its own status and stop by itself.
 */
#include "keyring/keyring_messages.h"

#include "support/messages.h"

namespace zuk {

void cant_open_keyring_msg(const std::string& name) { msg("\n\aCan't open key ring file '%s'\n", name.c_str()); }

void unreadable_key_file_msg(const std::string& name) {
    msg("\n\aCould not read key from file '%s'.\n", name.c_str());
}

void key_not_found_msg(const std::string& name) { msg("\n\aKey not found in key ring '%s'.\n", name.c_str()); }

void cant_create_key_file_msg(const std::string& name) {
    msg("\n\aUnable to create key file '%s'.\n", name.c_str());
}

void not_public_keyring_msg(const std::string& name) {
    msg("\n\aFile '%s' is not a public keyring.\n", name.c_str());
}

// Has no leading blank line or bell, unlike the error above.
void not_public_keyring_note(const std::string& name) { msg("File '%s' is not a public keyring\n", name.c_str()); }

// Uses msg_raw where the others use msg, which keeps this text out of translation.
void not_public_keyring_warning(const std::string& name) {
    msg_raw("Warning: '%s' is not a public keyring\n", name.c_str());
}

}  // namespace zuk
