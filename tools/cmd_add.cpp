/* SPDX-License-Identifier: MIT */
/* bolvi add: a new entry of the user's own that runs a command, written
 * into the user's autostart directory with its owner's rights, never in
 * place of a file that is there. */
#include "commands.h"
#include "entries.h"
#include "exec_line.h"
#include "help.h"
#include "term_text.h"
#include "user_copy.h"

#include "util/buf.h"
#include "util/entry_id.h"
#include "util/hash.h"
#include "util/identity.h"
#include "util/owned.h"
#include "util/safe_write.h"
#include "util/utf8.h"
#include "catalogue/dirs.h"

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
    zu_identity_scope as_owner;
    const int how = zu_user_dir_enter(&as_owner.id);
    if (how == zu_identity_refused) {
        char why[cli_refusal_size];
        cli_user_dir_refusal(why, sizeof why);
        cli_say(stderr, "cannot add an entry in '%s': %s", dir, why);
        return false;
    }
    char whom[cli_whom_size];
    cli_as_whom(&as_owner.id, how, whom, sizeof whom);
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

}

int cmd_add(const invocation *inv)
{
    const char *command = inv->args[0];
    if (!*command)
        return usage_error("add: the COMMAND is empty");
    if (strchr(command, '='))
        return usage_error("add: the program's name may not hold '=' in an entry: '%s'", command);
    if (inv->name && !*inv->name)
        return usage_error("add: --name is empty");
    for (int i = 0; i < inv->n_only_in; i++) {
        if (!good_desktop_name(inv->only_in[i]))
            return usage_error("add: --only-in takes a desktop's name, without ';' or control characters, not '%s'",
                               inv->only_in[i]);
    }
    char stem[stem_max + 8];
    stem_of(command, stem, sizeof stem);
    const char *slash = strrchr(command, '/');
    const char *name = inv->name ? inv->name : slash && slash[1] ? slash + 1 : command;

    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    char dir[cli_path_size];
    snprintf(dir, sizeof dir, "%s", l.user_dir);
    cli_entries_free(&l);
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
    char path[cli_path_size + sizeof file];
    snprintf(path, sizeof path, "%s/%s", dir, file);
    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, zu_hash_path(path));
    puts(id);
    return exit_ok;
}
