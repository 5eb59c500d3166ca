/* SPDX-License-Identifier: MIT */
/* bolvi add: a new entry of the user's own that runs a command, written
 * into the user's autostart directory with its owner's rights, never in
 * place of a file that is there. */
#include "cli/commands.h"
#include "cli/entry_values.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/exec_line.h"
#include "model/owner.h"
#include "model/user_copy.h"

#include "catalogue/dirs.h"
#include "util/buf.h"
#include "util/entry_id.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/safe_write.h"
#include "catalogue/catalogue.h"
#include "util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr mode_t entry_mode = 0644;
/* The longest file name stem taken from a command, in bytes. */
constexpr size_t stem_max = 200;
/* How many numbered names are tried when the plain one is taken. */
constexpr int numbers_max = 999;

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
    if (ok && inv->n_only_in)
        ok = put(b, "OnlyShowIn=") && cli_put_desktop_list(inv->only_in, inv->n_only_in, b) && put(b, "\n");
    return ok;
}

/* The system entry whose file has that name, or nullptr. */
const cli_entry *system_entry_named(const cli_entries *l, const char *file)
{
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->scope == cli_scope_system && !strcmp(cli_str(l, e->file), file))
            return e;
    }
    return nullptr;
}

/* Says that the name is a system entry's, which a file of the user's by
 * that name would take the place of. */
void refuse_system_name(const cli_entries *l, const cli_entry *e, const char *file)
{
    char path[zu::entry_path_size], quoted[cli_quoted_size];
    cli_entry_path(l, e, path);
    const std::string_view name = cli_text_of(l, e->name);
    /* Named by its file name's stem, as an ENTRY may be. */
    char stem[NAME_MAX + 1];
    (void)snprintf(stem, sizeof stem, "%.*s", static_cast<int>(strlen(file) - zu::entry_suffix.size()), file);
    cli_shell_quote(stem, quoted, sizeof quoted);
    cli_say(stderr,
            "add: '%s' is the file name of the system entry \"%.*s\" (%s): an entry of yours by that name would take "
            "its place for you; nothing is added. To change that entry for yourself: bolvi set --user %s ...; to "
            "add yours in its place all the same: bolvi add --override ...",
            file, static_cast<int>(name.size()), name.data(), path, quoted);
}

/* Writes text as a new file in the user directory: the stem's name, or
 * the first numbered one that neither a file nor a file of another case
 * has. A name that a system entry's file has is refused, unless
 * `override`. Its name into file (size bytes). False after saying why. */
bool write_new(const cli_entries *l, bool override, const char *dir, const char *stem, const zu_buf *text, char *file,
               size_t size)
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
        if (const cli_entry *e = system_entry_named(l, file); e && !override) {
            refuse_system_name(l, e, file);
            return false;
        }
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
    if (cli_refuse_command("add", inv->args, inv->nargs))
        return exit_usage;
    if (inv->name && !*inv->name)
        return usage_error(inv->cmd, "add: --name is empty");
    if ((inv->name && cli_refuse_value("add", "--name", inv->name)) ||
        (inv->comment && cli_refuse_value("add", "--comment", inv->comment)) ||
        cli_refuse_desktops("add", "--only-in", inv->only_in, inv->n_only_in, false))
        return exit_usage;
    /* The file and the name are the program's as given; at login a
     * relative path would be looked for from the session's own folder, so
     * it is written absolute. */
    const char *command = inv->args[0];
    char stem[stem_max + 8];
    stem_of(command, stem, sizeof stem);
    const char *slash = strrchr(command, '/');
    const char *name = inv->name ? inv->name : slash && slash[1] ? slash + 1 : command;
    char program[cli_program_size];
    if (!cli_absolute_command("add", inv->args, program))
        return exit_failed;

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
    /* The listing, for the system entries' file names. */
    cli_load_options o = {};
    cli_entries l;
    if (!cli_entries_load(&l, &o)) {
        cli_entries_free(&l);
        return exit_failed;
    }
    char file[stem_max + 32];
    const bool written = write_new(&l, inv->flags & opt_override, dir, stem, &text.b, file, sizeof file);
    cli_entries_free(&l);
    if (!written)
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
    "nothing is replaced. A name that a system entry's file has is refused, as\n"
    "yours would take its place (see set --user), unless --override is given.\n"
    "A program given by a relative path (./backup.sh, bin/x) is made absolute\n"
    "against the current directory, and said so: at login it would be looked\n"
    "for from the session's own folder. Text that is not valid UTF-8, or that\n"
    "holds a control character (but tab and line breaks), is refused. Options\n"
    "come before COMMAND; every word from COMMAND on is the command's.\n",
    {{opt_name, "the entry's name (else the command's file name)"},
     {opt_comment, "a line that says what it is"},
     {opt_only_in, "start it only in this desktop (again for more)"},
     {opt_override, "write it even under a system entry's file name,\n"
                    "which it then takes the place of for you"},
     {opt_help, help_option_text}},
    cmd_add, false, true,
};
