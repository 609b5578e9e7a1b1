// Showing a text file to the user: through the PAGER program, straight to
// standard output ("cat"), or with the built-in screen-by-screen pager.
// Eyes-only text is never handed to another program.
#include "support/pager.h"

#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/console.h"
#include "support/copies.h"
#include "support/file_kind.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"

extern char** environ;

namespace zuk {

namespace {

std::string paged_file;          // working file receiving the message stream
FILE* paged_stream = nullptr;
FILE* stream_before = nullptr;   // the message stream before paging began

// A screen dimension: the terminal's own (from), else the environment
// variable when it holds a number greater than 0, else the default.
int screen_size(int from_terminal, const char* var, int dflt) {
    if (from_terminal > 0) return from_terminal;
    const char* v = std::getenv(var);
    if (!v) return dflt;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return end != v && n > 0 && n < 100000 ? int(n) : dflt;
}

// The size of the terminal on standard output, where the pager writes;
// zeros when it is not a terminal or does not tell.
winsize terminal_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    return ws;
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

// The pager name: the PAGER setting, taken from the environment on first
// use when the setting is empty.
const std::string& pager_name() {
    std::string& p = settings().PAGER;
    if (p.empty()) {
        const char* env = std::getenv("PAGER");
        if (env) p = std::string(env).substr(0, 79);
    }
    return p;
}

// Runs the pager program with its options from the setting and the file
// name as one argument of its own; no shell sees either. Its exit status,
// or -1 when it cannot be started.
int run_pager(const std::string& pager, const std::string& file) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < pager.size()) {
        while (i < pager.size() && std::isspace(static_cast<unsigned char>(pager[i]))) i++;
        size_t start = i;
        while (i < pager.size() && !std::isspace(static_cast<unsigned char>(pager[i]))) i++;
        if (i > start) words.push_back(pager.substr(start, i - start));
    }
    if (words.empty()) return -1;
    // A name that begins with '-' would be read by the pager as an option.
    words.push_back(file[0] == '-' ? "./" + file : file);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(msg_stream());
    std::fflush(stdout);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Skips the rest of the current line, leaving its line end to be read.
void skip_to_line_end(FILE* f) {
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) return;
        if (c == '\n' || c == '\r') {
            std::ungetc(c, f);
            return;
        }
    }
}

// Consumes one line end (LF, CR LF or CR) when one is next.
bool take_line_end(FILE* f, int c) {
    if (c == '\n') return true;
    if (c == '\r') {
        int d = std::getc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
        return true;
    }
    return false;
}

// Waits for one key with the prompt shown, then erases the prompt.
int prompt_key(const char* prompt) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    int key = get_key();
    std::fprintf(stdout, "%79s\r", "");
    if (key < 0) return 'Q';  // no more input: nobody is reading
    return std::toupper(key);
}

// The built-in pager on standard output.
int builtin_pager(FILE* f) {
    const winsize ws = terminal_size();
    const int lines = screen_size(ws.ws_row, "LINES", 24);
    const int cols = screen_size(ws.ws_col, "COLUMNS", 80);
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::rewind(f);
    long file_line = 1;
    int row = 0, col = 0;
    std::fputc('\n', stdout);

    // Rewinds about one screen back: false when already on the first screen.
    auto go_back = [&]() {
        if (file_line <= lines) return false;
        long target = file_line - 2L * lines + 3;
        std::rewind(f);
        file_line = 1;
        if (target > 1) {
            std::fputs("...skipping\n", stdout);
            while (file_line < target) {
                int c = std::getc(f);
                if (c == EOF) break;
                if (take_line_end(f, c)) file_line++;
            }
        }
        row = 0;
        col = 0;
        return true;
    };

    for (;;) {
        int c = std::getc(f);
        if (c == EOF) {
            int key = prompt_key(translate("\nDone...hit any key\r"));
            if (key == 'B' && go_back()) continue;
            std::fclose(f);
            return 0;
        }
        if (take_line_end(f, c)) {
            std::fputc('\n', stdout);
            row++;
            file_line++;
            col = 0;
        } else if (c == '\t' || c >= 32) {
            std::fputc(c, stdout);
            col += c == '\t' ? 8 : 1;
            if (col >= cols - 1) {
                // Long lines are cut at the last column, not wrapped.
                skip_to_line_end(f);
                col = 0;
            }
        }
        if (row < lines - 1) continue;
        for (;;) {
            long pos = std::ftell(f);
            int percent = length > 0 ? int(pos * 100 / length) : 100;
            char prompt[256];
            std::snprintf(prompt, sizeof prompt,
                          translate("More -- %d%% -- Space: next screen, Enter: next line, 'B': back, 'Q': quit --\r"),
                          percent);
            int key = prompt_key(prompt);
            if (key == 'Q') {
                std::fclose(f);
                return 0;
            }
            if (key == ' ') {
                row = 1;
                break;
            }
            if (key == '\n' || key == '\r' || key == 'J') {
                row = lines - 2;
                break;
            }
            if (key == 'B' && go_back()) break;
        }
    }
}

}  // namespace

int page_file(const std::string& name, bool eyes_only) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return -1;
    uint8_t head[16] = {0};
    size_t got = std::fread(head, 1, sizeof head, f);
    if (archive_kind({head, got}) != ArchiveKind::NONE) {
        msg("\n\aFile '%s' is not a text file; cannot display.\n", name.c_str());
        std::fclose(f);
        return -1;
    }
    const std::string& pager = pager_name();
    // Paging is for a person at a terminal: into a file or a pipe the text
    // goes as it is, with no prompt and no key awaited. Eyes-only text keeps
    // the built-in pager whatever standard output is.
    if (pager == "cat" || (!eyes_only && !stdout_is_terminal())) {
        std::fclose(f);
        return file_to_stdout(name) < 0 ? -1 : 0;
    }
    if (!eyes_only && !pager.empty() && pager != "zuk") {
        std::fclose(f);
        return run_pager(pager, name);
    }
    return builtin_pager(f);
}

int begin_paged_output() {
    if (paged_stream) end_paged_output();
    if (!stdout_is_terminal()) return -1;
    FILE* before = msg_stream();
    say_just_a_moment();
    std::string name;
    if (int made = tempfile(TMP_WIPE | TMP_SCRATCH, name); made != TEMP_OK) return run_end_or(made, -1);
    FILE* f = std::fopen(name.c_str(), "w");
    if (!f) {
        rmtemp(name);
        return -1;
    }
    paged_file = name;
    paged_stream = f;
    stream_before = before;
    set_msg_stream(f);
    return 0;
}

int begin_paging_if(bool wanted, bool& paging) {
    const int begun = wanted ? begin_paged_output() : -1;
    paging = begun == 0;
    return ends_run(begun) ? begun : 0;
}

int end_paged_output() {
    if (!paged_stream) return 0;
    std::fclose(paged_stream);
    paged_stream = nullptr;
    set_msg_stream(stream_before);
    std::fputc('\n', stream_before);
    std::fflush(stream_before);
    page_file(paged_file, false);
    rmtemp(paged_file);
    paged_file.clear();
    return 0;
}

}  // namespace zuk
