// The web of trust as a Graphviz DOT description: a node per key, an edge
// per certification.
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Writes the graph of keyring to out: every key, or with a non-empty select
// the keys matching it and those linked to them by chains of certifications
// (the keys they certify, and their certifiers, at any distance) -> 0; 67
// when select matched no key; negative when the keyring cannot be read
// (then nothing is written). No file is changed.
int write_trust_graph(const std::string& select, const std::string& keyring, FILE* out);

// A user ID as the text of a quoted DOT string: '"' and '\' escaped, valid
// UTF-8 kept, control bytes and other bytes written as "\xNN".
std::string dot_escape(const std::string& text);

}  // namespace zuk
