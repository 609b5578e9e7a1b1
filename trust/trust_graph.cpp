// The trust graph: keyring read once into nodes and edges, then written as
// DOT. Colours and styles come from the trust bytes as the last maintenance
// pass and signature check left them.
#include "trust/trust_graph.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "keyring/key_blocks.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "support/buffered_file.h"
#include "support/messages.h"

namespace zuk {

namespace {

struct GraphNode {
    std::string keyid;          // the full 8-byte key ID as 16 hex digits (the node's name)
    std::string short_id;       // the printed key ID
    std::string name;           // primary user ID; empty for a signer not in the keyring
    bool in_keyring = false;
    bool matches = false;
    bool own = false;           // axiomatic
    bool revoked = false;
    bool disabled = false;
    int validity = -1;          // best of its user IDs; -1 without trust bytes
};

struct GraphEdge {
    size_t signer = 0, target = 0;
    bool has_trust = false;
    uint8_t trust = 0;
};

struct Graph {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    std::unordered_map<std::string, size_t> by_keyid;
};

std::string hex_keyid(const uint8_t keyid[KEYFRAGSIZE]) {
    std::string s;
    char digits[3];
    for (int i = 0; i < KEYFRAGSIZE; ++i) {
        snprintf(digits, sizeof digits, "%02X", keyid[i]);
        s += digits;
    }
    return s;
}

// The node of a key ID, made (as a signer outside the keyring) when new.
size_t node_of(Graph& g, const uint8_t keyid[KEYFRAGSIZE]) {
    std::string id = hex_keyid(keyid);
    auto [it, added] = g.by_keyid.try_emplace(id, g.nodes.size());
    if (added) {
        GraphNode n;
        n.keyid = id;
        n.short_id = key_id_text(keyid);
        g.nodes.push_back(n);
    }
    return it->second;
}

void add_block(Graph& g, const KeyBlock& b) {
    size_t at = node_of(g, b.key.keyid);
    GraphNode& n = g.nodes[at];
    if (n.in_keyring) return;  // a second block with the same key ID: the first one names the node
    n.in_keyring = true;
    n.own = b.has_trust && (b.trust & KC_AXIOMATIC);
    n.revoked = b.key.compromised;
    n.disabled = !b.key.bad && b.has_trust && (b.trust & KC_DISABLED);
    if (!b.userids.empty()) n.name = b.userids.front().text;
    for (const BlockUserId& uid : b.userids) {
        n.matches = n.matches || uid.matches;
        if (uid.has_trust) n.validity = std::max(n.validity, int(uid.trust & KC_LEGIT_MASK));
        for (const BlockSignature& s : uid.signatures) {
            if (!s.readable) continue;  // no signer to draw it from
            GraphEdge e{0, at, s.has_trust, s.trust};
            e.signer = node_of(g, s.signer);
            g.edges.push_back(e);
        }
    }
}

// The nodes joined to the matching ones by chains of edges followed
// forwards (keys they certify) or backwards (their certifiers).
std::vector<bool> linked_to_matches(const Graph& g) {
    std::vector<std::vector<size_t>> forward(g.nodes.size()), backward(g.nodes.size());
    for (const GraphEdge& e : g.edges) {
        forward[e.signer].push_back(e.target);
        backward[e.target].push_back(e.signer);
    }
    std::vector<bool> shown(g.nodes.size(), false);
    for (const auto* links : {&forward, &backward}) {
        std::vector<bool> seen(g.nodes.size(), false);
        std::deque<size_t> queue;
        for (size_t i = 0; i < g.nodes.size(); ++i)
            if (g.nodes[i].matches) {
                seen[i] = true;
                queue.push_back(i);
            }
        while (!queue.empty()) {
            size_t i = queue.front();
            queue.pop_front();
            shown[i] = true;
            for (size_t next : (*links)[i])
                if (!seen[next]) {
                    seen[next] = true;
                    queue.push_back(next);
                }
        }
    }
    return shown;
}

const char* validity_colour(int validity) {
    switch (validity) {
    case KC_LEGIT_COMPLETE: return "palegreen";
    case KC_LEGIT_MARGINAL: return "khaki";
    case KC_LEGIT_UNTRUSTED: return "lightpink";
    default: return "white";
    }
}

// Edge colour: the signer's owner trust as the last maintenance pass saw it.
const char* trust_colour(const GraphEdge& e) {
    if (!e.has_trust) return "gray40";
    switch (e.trust & KC_OWNERTRUST_MASK) {
    case KC_OWNER_ULTIMATE: return "blue";
    case KC_OWNER_COMPLETE: return "darkgreen";
    case KC_OWNER_MARGINAL: return "darkorange";
    case KC_OWNER_UNTRUSTED: return "red";
    default: return "gray40";
    }
}

void write_node(const GraphNode& n, FILE* out) {
    std::string label = n.in_keyring ? dot_escape(n.name) + "\\n" + n.short_id : "unknown signer\\n" + n.short_id;
    if (n.revoked) label += "\\nrevoked";
    if (n.disabled) label += "\\ndisabled";
    fprintf(out, "  \"%s\" [label=\"%s\"", n.keyid.c_str(), label.c_str());
    if (!n.in_keyring)
        fputs(", style=dashed", out);
    else
        fprintf(out, ", fillcolor=%s", validity_colour(n.validity));
    if (n.own) fputs(", peripheries=2, penwidth=2", out);
    fputs("];\n", out);
}

void write_graph(const Graph& g, const std::vector<bool>& shown, FILE* out) {
    fputs("digraph \"web of trust\" {\n", out);
    fputs("  node [shape=box, style=filled, fillcolor=white];\n", out);
    for (size_t i = 0; i < g.nodes.size(); ++i)
        if (shown[i]) write_node(g.nodes[i], out);
    for (const GraphEdge& e : g.edges) {
        if (!shown[e.signer] || !shown[e.target]) continue;
        bool checked = e.has_trust && (e.trust & KC_SIG_CHECKED);
        fprintf(out, "  \"%s\" -> \"%s\" [color=%s, style=%s];\n", g.nodes[e.signer].keyid.c_str(),
                g.nodes[e.target].keyid.c_str(), trust_colour(e), checked ? "solid" : "dashed");
    }
    fputs("}\n", out);
}

// Length of the valid UTF-8 sequence at s[i] (2 to 4), or 0.
size_t utf8_sequence(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace

std::string dot_escape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c >= 0x80 ? utf8_sequence(text, i) : 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (len == 0 || c < 0x20 || c == 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\\\x%02X", c);
            out += buf;
            len = 1;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

int write_trust_graph(const std::string& select, const std::string& keyring, FILE* out) {
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) {
        cant_open_keyring_msg(keyring);
        return -1;
    }
    Graph g;
    int status = walk_key_blocks(*f, keyring, select, [&](BufferedFile&, const KeyBlock& block) {
        add_block(g, block);
        return 0;
    });
    f.reset();
    if (status < 0) return status;
    std::vector<bool> shown(g.nodes.size(), true);
    if (!select.empty()) {
        shown = linked_to_matches(g);
        bool any = false;
        for (const GraphNode& n : g.nodes) any = any || n.matches;
        if (!any) {
            msg("\n\aKey matching userid '%s' not found in file '%s'.\n", select.c_str(), keyring.c_str());
            return 67;
        }
    }
    write_graph(g, shown, out);
    fflush(out);
    return 0;
}

}  // namespace zuk
