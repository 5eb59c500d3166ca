/* SPDX-License-Identifier: MIT */
/* bolvi add: a new entry of the user's own that runs a command, written
 * into the user's autostart directory with its owner's rights, never in
 * place of a file that is there. */
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/exec_line.h"
#include "model/owner.h"
#include "model/user_copy.h"

#include "catalogue/dirs.h"
#include "util/buf.h"
#include "util/entry_id.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/safe_write.h"
#include "util/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr mode_t entry_mode = 0644;
/* The longest file name stem taken from a command, in bytes. */
constexpr size_t stem_max = 200;
/* How many numbered names are tried when the plain one is taken. */
constexpr int numbers_max = 999;

/* A desktop name for OnlyShowIn: some text without the list's separator
 * or control characters. */
bool good_desktop_name(const char *s)
{
    if (!*s)
        return false;
    for (const char *p = s; *p; p++) {
        if (*p == ';' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return false;
    }
    return true;
}

/* The file name stem for a command: its base name, every byte that is not
 * a letter, digit, '.', '_' or '-' (or part of a character beyond ASCII)
 * made '-', no leading dot (a dot name is no entry), at most stem_max
 * bytes; "entry" when nothing is left. */
void stem_of(const char *command, char *out, size_t size)
{
    const char *slash = strrchr(command, '/');
    std::string_view base(slash ? slash + 1 : command);
    while (!base.empty() && base[0] == '.')
        base.remove_prefix(1);
    const size_t n = zu_utf8_cut(base.data(), base.size(), size - 1 < stem_max ? size - 1 : stem_max);
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-' || c >= 0x80;
        out[i] = kept ? static_cast<char>(c) : '-';
    }
    out[n] = '\0';
    if (!n)
        snprintf(out, size, "entry");
}

bool put(zu_buf *b, std::string_view s)
{
    return zu_buf_append(b, s.data(), s.size());
}

/* The entry's text. False when memory can't be had. */
bool entry_text(const invocation *inv, const char *name, zu_buf *b)
{
    bool ok = put(b, "[Desktop Entry]\nType=Application\nName=") && cli_string_escape(name, b) && put(b, "\n");
    if (ok && inv->comment)
        ok = put(b, "Comment=") && cli_string_escape(inv->comment, b) && put(b, "\n");
    ok = ok && put(b, "Exec=") && cli_exec_quote(inv->args, inv->nargs, b) && put(b, "\n");
    if (ok && inv->n_only_in) {
        ok = put(b, "OnlyShowIn=");
        for (int i = 0; ok && i < inv->n_only_in; i++)
            ok = cli_string_escape(inv->only_in[i], b) && put(b, ";");
        ok = ok && put(b, "\n");
    }
    return ok;
}

/* Writes text as a new file in the user directory: the stem's name, or
 * the first numbered one that neither a file nor a file of another case
 * has. Its name into file (size bytes). False after saying why. */
bool write_new(const char *dir, const char *stem, const zu_buf *text, char *file, size_t size)
{
    cli_owner owner;
    if (!cli_owner_enter(&owner, "cannot add an entry in '%s'", dir))
        return false;
    const char *whom = owner.whom;
    zu_fd dir_fd(cli_open_user_dir(dir, whom));
    if (dir_fd.fd < 0)
        return false;
    for (int k = 1; k <= numbers_max; k++) {
        if (k == 1)
            snprintf(file, size, "%s.desktop", stem);
        else
            snprintf(file, size, "%s-%d.desktop", stem, k);
        char twin[256];
        const int found = cli_find_twin(dir_fd.fd, file, twin, sizeof twin);
        if (found < 0) {
            cli_say(stderr, "cannot read the directory '%s'%s: %s", dir, whom, strerror(errno));
            return false;
        }
        if (found > 0)
            continue;
        struct stat made;
        const int rc = zu_create_new_at(dir_fd.fd, file, entry_mode, text->data, text->length, &made);
        if (rc == zu_create_done)
            return true;
        if (rc == zu_create_no_name && errno == EEXIST)
            continue;
        cli_say(stderr, "cannot %s '%s'%s: %s", rc == zu_create_no_file ? "create a file in" : "write a file in", dir,
                whom, strerror(errno));
        return false;
    }
    cli_say(stderr, "'%s/%s.desktop' and %d numbered names after it are taken; nothing is added", dir, stem,
            numbers_max - 1);
    return false;
}

int cmd_add(const invocation *inv)
{
    const char *command = inv->args[0];
    if (!*command)
        return usage_error(inv->cmd, "add: the COMMAND is empty");
    if (strchr(command, '='))
        return usage_error(inv->cmd, "add: the program's name may not hold '=' in an entry: '%s'", command);
    if (inv->name && !*inv->name)
        return usage_error(inv->cmd, "add: --name is empty");
    for (int i = 0; i < inv->n_only_in; i++) {
        if (!good_desktop_name(inv->only_in[i]))
            return usage_error(inv->cmd, "add: --only-in takes a desktop's name, without ';' or control characters, not '%s'",
                               inv->only_in[i]);
    }
    char stem[stem_max + 8];
    stem_of(command, stem, sizeof stem);
    const char *slash = strrchr(command, '/');
    const char *name = inv->name ? inv->name : slash && slash[1] ? slash + 1 : command;

    /* The user directory by the library's rules: nothing needs listing. */
    zu_dir_list dirs;
    int count = 0, has_user = 0;
    zu_get_desktop_dir_candidates(dirs, &count, &has_user);
    const char *dir = has_user ? dirs[0] : "";
    if (!dir[0]) {
        cli_say(stderr, "there is no user autostart directory (neither XDG_CONFIG_HOME nor a home)");
        return exit_failed;
    }

    zu_buf_owner text;
    if (!entry_text(inv, name, &text.b)) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    char file[stem_max + 32];
    if (!write_new(dir, stem, &text.b, file, sizeof file))
        return exit_failed;
    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, zu_hash_path_more(zu_hash_path_more(zu_hash_path(dir), "/"), file));
    puts(id);
    return exit_ok;
}

}

const command_def add_command = {
    "add", "[OPTION...] [--] COMMAND [ARG...]", 1, -1, "add an entry of your own that runs a command",
    "Writes a new entry into your autostart directory that runs COMMAND with its\n"
    "ARGs, each quoted as desktop entries require, and prints its id. Its file\n"
    "is named for the command, with a number added when that name is taken;\n"
    "nothing is replaced. Options come before COMMAND; every word from COMMAND\n"
    "on is the command's.\n",
    {{opt_name, "the entry's name (else the command's file name)"},
     {opt_comment, "a line that says what it is"},
     {opt_only_in, "start it only in this desktop (again for more)"},
     {opt_help, help_option_text}},
    cmd_add, false, true,
};
