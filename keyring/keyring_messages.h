// The messages about keyring and key files that many commands give, each
// text defined here once. name is the file as the message shows it.
#pragma once

#include <string>

namespace zuk {

// "Can't open key ring file '...'"
void cant_open_keyring_msg(const std::string& name);
// "Could not read key from file '...'.": a keyring or key file that does
// not read as one.
void unreadable_key_file_msg(const std::string& name);
// "Key not found in key ring '...'."
void key_not_found_msg(const std::string& name);
// "Unable to create key file '...'."
void cant_create_key_file_msg(const std::string& name);

// A file that is not a public keyring, in its three wordings: the error of
// a command that needs one, the plain note of the maintenance check, and
// the untranslated warning after a maintenance pass that had nothing to do.
void not_public_keyring_msg(const std::string& name);
void not_public_keyring_note(const std::string& name);
void not_public_keyring_warning(const std::string& name);

}  // namespace zuk
