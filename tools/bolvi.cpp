/* SPDX-License-Identifier: MIT */
/*
 * bolvi - list the programs that start at graphical login, and switch them
 * on and off, from a terminal.
 *
 * The tool lists and switches through the shared library's public
 * functions; where each entry lives (its path and scope) it works out with
 * the library's own directory rules and id hash, linked in from its
 * internals. One table of commands drives the parsing, the dispatch, the
 * help and the shell completion.
 *
 * Exit status: 0 when everything asked for was done, 1 when something failed
 * (each failure has its own line on standard error) or, for is-enabled, an
 * entry is not enabled; 2 for a usage error.
 */
#include <bolvi.h>

#include "entries.h"
#include "table.h"
#include "term_text.h"
#include "user_copy.h"

#include "util/entry_id.h"
#include "provider_posix/dirs.h"
#include "util/hash.h"
#include "util/identity.h"
#include "util/owned.h"

#include <yyjson.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr size_t fold_size = 2048;

/* ---- the command table ---- */

enum option_id : unsigned {
    opt_help = 1u << 0,
    opt_quiet = 1u << 1,
    opt_json = 1u << 2,
    opt_full = 1u << 3,
    opt_no_legend = 1u << 4,
    opt_enabled = 1u << 5,
    opt_disabled = 1u << 6,
    opt_user = 1u << 7,
    opt_system = 1u << 8,
    opt_color = 1u << 9,
};

enum value_kind { no_value, optional_value, required_value };

struct option_def {
    option_id id;
    char short_name;    /* 0 when none */
    const char *long_name;
    value_kind value;
    const char *value_name;
};

constexpr option_def options[] = {
    {opt_help, 'h', "help", no_value, nullptr},
    {opt_quiet, 'q', "quiet", no_value, nullptr},
    {opt_json, 0, "json", optional_value, "pretty"},
    {opt_full, 'l', "full", no_value, nullptr},
    {opt_no_legend, 0, "no-legend", no_value, nullptr},
    {opt_enabled, 0, "enabled", no_value, nullptr},
    {opt_disabled, 0, "disabled", no_value, nullptr},
    {opt_user, 0, "user", no_value, nullptr},
    {opt_system, 0, "system", no_value, nullptr},
    {opt_color, 0, "color", required_value, "WHEN"},
};

struct option_use {
    option_id id;
    const char *help;
};

struct invocation;

struct command_def {
    const char *name;
    const char *args;   /* for the usage line */
    int min_args;
    int max_args;       /* -1: any number */
    const char *summary;
    const char *description;
    option_use opts[10];
    int (*run)(const invocation *);
    bool hidden;
};

struct invocation {
    const command_def *cmd;
    unsigned flags;
    bool json_pretty;
    int color; /* -1 never, 0 auto, 1 always */
    char **args;
    int nargs;
};

int cmd_list(const invocation *);
int cmd_show(const invocation *);
int cmd_enable(const invocation *);
int cmd_disable(const invocation *);
int cmd_is_enabled(const invocation *);
int cmd_help(const invocation *);
int cmd_complete(const invocation *);

constexpr const char *help_help = "show this help";
constexpr const char *quiet_switch_help = "print nothing on success";

const command_def commands[] = {
    {"list", "[PATTERN...]", 0, -1, "show the entries: state, name, scope, command, id",
     "Shows one row per entry, the user's first, then by name. STATE is \"on\", \"off\"\n"
     "or \"overridden\" (a system entry that a user's file of the same name\n"
     "replaces). A PATTERN is a shell wildcard pattern on the name, of any case.\n"
     "On a terminal, long names and commands are shortened to fit its width.\n",
     {{opt_enabled, "only the entries that are on"},
      {opt_disabled, "only the entries that are off"},
      {opt_user, "only the user's entries"},
      {opt_system, "only the system's entries"},
      {opt_full, "never shorten a name or a command"},
      {opt_no_legend, "leave the header line out"},
      {opt_json, "the library's JSON listing as it is (pretty: indented)"},
      {opt_color, "colour the state: auto (on a terminal), always or never"},
      {opt_help, help_help}},
     cmd_list, false},
    {"show", "ENTRY...", 1, -1, "show an entry's id, name, scope, path, state, file",
     "Shows each ENTRY: its id, name, scope, path, state (and the user's file\n"
     "that overrides it), command, and the [Desktop Entry] group of its file.\n",
     {{opt_help, help_help}},
     cmd_show, false},
    {"enable", "[--user] ENTRY...", 1, -1, "switch entries on",
     "Switches each ENTRY on, and says so on its own line. Every ENTRY is tried.\n"
     "A system entry needs write access to its file and changes for every user;\n"
     "with --user it changes for you alone, in your own copy of its file.\n",
     {{opt_user, "for yourself alone: switch your copy of a system\n"
                 "entry, made in your autostart directory if missing"},
      {opt_quiet, quiet_switch_help},
      {opt_help, help_help}},
     cmd_enable, false},
    {"disable", "[--user] ENTRY...", 1, -1, "switch entries off",
     "Switches each ENTRY off, and says so on its own line. Every ENTRY is tried.\n"
     "A system entry needs write access to its file and changes for every user;\n"
     "with --user it changes for you alone, in your own copy of its file.\n",
     {{opt_user, "for yourself alone: switch your copy of a system\n"
                 "entry, made in your autostart directory if missing"},
      {opt_quiet, quiet_switch_help},
      {opt_help, help_help}},
     cmd_disable, false},
    {"is-enabled", "ENTRY...", 1, -1, "tell whether entries are on (exit status 0)",
     "Prints \"enabled\", \"disabled\" or \"overridden\" for each ENTRY, and exits with\n"
     "status 0 when every one is enabled, 1 when not.\n",
     {{opt_quiet, "print nothing, only set the exit status"}, {opt_help, help_help}},
     cmd_is_enabled, false},
    {"help", "[COMMAND]", 0, 1, "show the help, or a command's help", "Shows the help of COMMAND, or of bolvi.\n",
     {{opt_help, help_help}},
     cmd_help, false},
    /* For the shell completion scripts: commands, options COMMAND, entries. */
    {"__complete", "WHAT [COMMAND]", 1, 2, "", "", {}, cmd_complete, true},
};

const char entry_text[] =
    "ENTRY is an id (xdg:...), a name, or a file name with or without \".desktop\".\n"
    "A name is matched exactly, else in any case when only one entry has it.\n";

const char status_text[] =
    "Exit status: 0 when all went well, 1 when anything failed (is-enabled: an\n"
    "entry is not enabled), 2 for a usage error.\n";

const command_def *find_command(const char *name)
{
    for (const auto &c : commands) {
        if (!strcmp(c.name, name))
            return &c;
    }
    return nullptr;
}

const option_def *find_option(option_id id)
{
    for (const auto &o : options) {
        if (o.id == id)
            return &o;
    }
    return nullptr;
}

/* "-q, --quiet" or "    --color=WHEN" */
void option_spelling(const option_def *o, char *out, size_t size)
{
    char shortp[8] = "    ";
    if (o->short_name)
        snprintf(shortp, sizeof shortp, "-%c, ", o->short_name);
    const char *open = o->value == optional_value ? "[=" : o->value == required_value ? "=" : "";
    const char *close = o->value == optional_value ? "]" : "";
    snprintf(out, size, "%s--%s%s%s%s", shortp, o->long_name, open, o->value_name ? o->value_name : "", close);
}

void put_usage_lines(FILE *out)
{
    bool first = true;
    for (const auto &c : commands) {
        if (c.hidden)
            continue;
        fprintf(out, "%s bolvi %s %s\n", first ? "Usage:" : "      ", c.name, c.args);
        first = false;
    }
    fputs("       bolvi [COMMAND] --help\n"
          "       bolvi -V | --version\n",
          out);
}

void put_command_help(FILE *out, const command_def *c)
{
    fprintf(out, "Usage: bolvi %s %s\n\n%s", c->name, c->args, c->description);
    if (strstr(c->args, "ENTRY"))
        fprintf(out, "\n%s", entry_text);
    fputs("\nOptions:\n", out);
    for (const auto &u : c->opts) {
        if (!u.id)
            break;
        char spelling[64];
        option_spelling(find_option(u.id), spelling, sizeof spelling);
        fprintf(out, "  %-19s  ", spelling);
        for (const char *p = u.help; *p; p++) {
            fputc(*p, out);
            if (*p == '\n')
                fprintf(out, "  %-19s  ", "");
        }
        fputc('\n', out);
    }
    if (c->max_args != 0)
        fprintf(out, "  %-19s  %s\n", "--", "treat every following argument as an argument");
}

void put_main_help(FILE *out)
{
    put_usage_lines(out);
    fputs("\nSee and switch the programs that start at graphical login (XDG autostart).\n\nCommands:\n", out);
    for (const auto &c : commands) {
        if (!c.hidden)
            fprintf(out, "  %-12s%s\n", c.name, c.summary);
    }
    fprintf(out,
            "\n%s\n"
            "Options:\n"
            "  -h, --help  show this help, or a command's help after the command\n"
            "  -V, --version\n"
            "              show the version\n"
            "\n%s"
            "\nSee 'bolvi help COMMAND' and bolvi(1) for more.\n",
            entry_text, status_text);
}

__attribute__((format(printf, 1, 2))) int usage_error(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    cli_say(stderr, "%s", text);
    put_usage_lines(stderr);
    return exit_usage;
}

bool is_help(const char *arg)
{
    return !strcmp(arg, "--help") || !strcmp(arg, "-h");
}

bool takes(const command_def *c, option_id id)
{
    for (const auto &u : c->opts) {
        if (u.id == id)
            return true;
    }
    return false;
}

/* Parses the arguments after the command into inv. -1 when the command is
 * to run, else the exit status (help shown, or a usage error said). */
int parse(const command_def *c, int argc, char **argv, invocation *inv, char **arg_slots)
{
    inv->cmd = c;
    inv->flags = 0;
    inv->json_pretty = false;
    inv->color = 0;
    inv->args = arg_slots;
    inv->nargs = 0;
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--"))
            break;
        if (is_help(argv[i]) && takes(c, opt_help)) {
            put_command_help(stdout, c);
            return exit_ok;
        }
    }
    bool options_done = false;
    for (int i = 0; i < argc; i++) {
        char *a = argv[i];
        if (options_done || a[0] != '-' || a[1] == '\0') {
            arg_slots[inv->nargs++] = a;
            continue;
        }
        if (!strcmp(a, "--")) {
            options_done = true;
            continue;
        }
        const option_def *found = nullptr;
        const char *value = nullptr;
        for (const auto &o : options) {
            if (a[1] != '-') {
                if (o.short_name && a[1] == o.short_name && a[2] == '\0')
                    found = &o;
                continue;
            }
            size_t n = strlen(o.long_name);
            if (strncmp(a + 2, o.long_name, n) != 0)
                continue;
            if (a[2 + n] == '\0' || (a[2 + n] == '=' && o.value != no_value)) {
                found = &o;
                value = a[2 + n] == '=' ? a + 3 + n : nullptr;
            }
        }
        if (!found || !takes(c, found->id))
            return usage_error("%s: unknown option '%s'", c->name, a);
        if (found->value == required_value && !value)
            return usage_error("%s: '%s' needs a value: --%s=%s", c->name, a, found->long_name, found->value_name);
        if (found->id == opt_json && value) {
            if (strcmp(value, "pretty"))
                return usage_error("%s: --json takes no value but 'pretty', not '%s'", c->name, value);
            inv->json_pretty = true;
        }
        if (found->id == opt_color) {
            if (!strcmp(value, "never"))
                inv->color = -1;
            else if (!strcmp(value, "always"))
                inv->color = 1;
            else if (!strcmp(value, "auto"))
                inv->color = 0;
            else
                return usage_error("%s: --color is auto, always or never, not '%s'", c->name, value);
        }
        inv->flags |= found->id;
    }
    if (inv->nargs < c->min_args)
        return usage_error("%s: no %s given", c->name, c->min_args && strstr(c->args, "ENTRY") ? "ENTRY" : "argument");
    if (c->max_args >= 0 && inv->nargs > c->max_args)
        return usage_error("%s: unexpected argument '%s'", c->name, inv->args[c->max_args]);
    return -1;
}

/* ---- list ---- */

bool pattern_matches(const invocation *inv, const cli_entry *e)
{
    if (inv->nargs == 0)
        return true;
    cli_text_init(); /* fnmatch reads characters as the locale says */
    char name[fold_size];
    cli_fold(e->name, name, sizeof name);
    for (int i = 0; i < inv->nargs; i++) {
        char pattern[fold_size];
        cli_fold(inv->args[i], pattern, sizeof pattern);
        if (fnmatch(pattern, name, FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

bool wanted(const invocation *inv, const cli_entry *e)
{
    unsigned f = inv->flags;
    bool on = !e->overridden_by && e->enabled, off = !e->overridden_by && !e->enabled;
    if ((f & (opt_enabled | opt_disabled)) && !((f & opt_enabled && on) || (f & opt_disabled && off)))
        return false;
    bool user = e->scope == cli_scope_user;
    if ((f & (opt_user | opt_system)) && !((f & opt_user && user) || (f & opt_system && !user)))
        return false;
    return pattern_matches(inv, e);
}

int list_json(const invocation *inv)
{
    char *text = bolvi_list();
    if (!text) {
        cli_say(stderr, "cannot list the entries: %s", bolvi_last_error());
        return exit_failed;
    }
    if (!inv->json_pretty) {
        fputs(text, stdout);
        fputc('\n', stdout);
        bolvi_free_string(text);
        return exit_ok;
    }
    yyjson_doc *doc = yyjson_read(text, strlen(text), 0);
    bolvi_free_string(text);
    char *pretty = doc ? yyjson_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, nullptr) : nullptr;
    yyjson_doc_free(doc);
    if (!pretty) {
        cli_say(stderr, "the library's listing could not be indented");
        return exit_failed;
    }
    fputs(pretty, stdout);
    fputc('\n', stdout);
    free(pretty);
    return exit_ok;
}

int cmd_list(const invocation *inv)
{
    if (inv->flags & opt_json) {
        if (inv->nargs || (inv->flags & ~(opt_json | opt_color)))
            return usage_error("list: --json is the whole listing; it takes no filter or table option");
        return list_json(inv);
    }
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    const cli_entry **rows = static_cast<const cli_entry **>(malloc((l.count ? l.count : 1) * sizeof *rows));
    if (!rows) {
        cli_entries_free(&l);
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    size_t n = 0;
    for (size_t i = 0; i < l.count; i++) {
        if (wanted(inv, &l.items[i]))
            rows[n++] = &l.items[i];
    }
    bool tty = isatty(STDOUT_FILENO);
    const char *no_color = getenv("NO_COLOR");
    cli_table_style style;
    style.legend = !(inv->flags & opt_no_legend);
    style.fit = tty && !(inv->flags & opt_full);
    style.columns = style.fit ? cli_terminal_columns() : 0;
    style.color = inv->color > 0 || (inv->color == 0 && tty && !(no_color && *no_color));
    cli_print_table(stdout, rows, n, &style);
    free(rows);
    cli_entries_free(&l);
    return exit_ok;
}

/* ---- show ---- */

void put_field(const char *label, std::string_view value)
{
    fprintf(stdout, "%-9s", label);
    cli_put_text(stdout, value);
    fputc('\n', stdout);
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/* Writes the [Desktop Entry] group of the entry's file, header to the next
 * group; a file of the user directory is read with its owner's rights.
 * False when it can't be read, after saying why on standard error. */
bool put_main_group(const char *arg, const cli_entry *e)
{
    if (!*e->path) {
        cli_say(stderr, "%s: its file was not found again", arg);
        return false;
    }
    zu_buf_owner text;
    {
        zu_identity_scope as_owner;
        if (e->scope == cli_scope_user && zu_user_dir_enter(&as_owner.id) == zu_identity_refused) {
            char owner[64];
            cli_user_dir_owner_name(owner, sizeof owner);
            cli_say(stderr, "%s: cannot read '%s': the rights of its owner, user %s, can't be taken on", arg, e->path,
                    owner);
            return false;
        }
        if (!cli_read_entry_file(e->path, &text.b, nullptr)) {
            cli_say(stderr, "%s: cannot read '%s': %s", arg, e->path, strerror(errno));
            return false;
        }
    }
    std::string_view rest(text.b.data, text.b.length);
    if (rest.substr(0, 3) == "\xef\xbb\xbf")
        rest.remove_prefix(3);
    bool in_group = false;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        std::string_view t = trim_right(line);
        if (!t.empty() && t[0] == '[') {
            if (in_group)
                break;
            in_group = t == "[Desktop Entry]";
        }
        if (in_group) {
            cli_put_text(stdout, t);
            fputc('\n', stdout);
        }
    }
    return true;
}

/* The listed entry that arg names, or nullptr once it is said why (an id
 * that the listing lacks included). */
const cli_entry *resolve_listed(const cli_entries *l, const char *arg)
{
    bool as_id = false;
    const cli_entry *e = cli_resolve(l, arg, &as_id);
    if (!e && as_id)
        cli_say(stderr, "%s: no entry has this id (see 'bolvi list')", arg);
    return e;
}

int cmd_show(const invocation *inv)
{
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    int status = exit_ok;
    bool first = true;
    for (int i = 0; i < inv->nargs; i++) {
        const cli_entry *e = resolve_listed(&l, inv->args[i]);
        if (!e) {
            status = exit_failed;
            continue;
        }
        if (!first)
            fputc('\n', stdout);
        first = false;
        put_field("id:", e->id);
        put_field("name:", e->name);
        put_field("scope:", cli_scope_name(e->scope));
        put_field("path:", e->path);
        fputs("state:   ", stdout);
        fputs(e->enabled ? "on" : "off", stdout);
        if (e->overridden_by) {
            fputs(", overridden by ", stdout);
            cli_put_text(stdout, e->overridden_by->path);
        }
        fputc('\n', stdout);
        put_field("command:", e->command);
        fputc('\n', stdout);
        fflush(stdout);
        if (!put_main_group(inv->args[i], e))
            status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}

/* ---- enable, disable ---- */

/* The argument as it can be typed again: in single quotes unless it is
 * made of characters that a shell leaves alone. */
void shell_quote(const char *arg, char *out, size_t size)
{
    bool plain = *arg != '\0';
    for (const char *p = arg; *p; p++)
        plain = plain && (isalnum(static_cast<unsigned char>(*p)) || strchr("@%+=:,./-_", *p));
    if (plain) {
        snprintf(out, size, "%s", arg);
        return;
    }
    size_t o = 0;
    out[o++] = '\'';
    for (const char *p = arg; *p && o + 6 < size; p++) {
        if (*p == '\'') {
            memcpy(out + o, "'\\''", 4);
            o += 4;
        } else {
            out[o++] = *p;
        }
    }
    out[o++] = '\'';
    out[o] = '\0';
}

bool is_write_failure(const char *message)
{
    return !strncmp(message, "xdg: write '", strlen("xdg: write '"));
}

void say_done(const invocation *inv, bool enabled, std::string_view name, std::string_view id, const char *how)
{
    if (inv->flags & opt_quiet)
        return;
    cli_line(stdout, "%s \"%.*s\"%s (%.*s)", enabled ? "Enabled" : "Disabled", static_cast<int>(name.size()),
            name.data(), how, static_cast<int>(id.size()), id.data());
}

void say_already(const invocation *inv, bool enabled, std::string_view name)
{
    if (inv->flags & opt_quiet)
        return;
    cli_line(stdout, "\"%.*s\" was already %s", static_cast<int>(name.size()), name.data(),
            enabled ? "enabled" : "disabled");
}

/* Switches a system entry for the calling user alone: in the user's file of
 * the same name, made from the system file when there is none. */
bool switch_for_user(const invocation *inv, const cli_entries *l, const cli_entry *e, bool enabled)
{
    if (e->enabled == enabled) {
        say_already(inv, enabled, e->name);
        return true;
    }
    if (!l->user_dir[0]) {
        cli_say(stderr, "%.*s: there is no user autostart directory (neither XDG_CONFIG_HOME nor a home)",
                static_cast<int>(e->name.size()), e->name.data());
        return false;
    }
    if (!*e->path) {
        cli_say(stderr, "%.*s: its file was not found again", static_cast<int>(e->name.size()), e->name.data());
        return false;
    }
    cli_user_copy copy;
    if (!cli_make_user_copy(e->path, l->user_dir, e->file, &copy))
        return false;
    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, zu_hash_path(copy.path));
    if (!bolvi_set_enabled(id, enabled)) {
        cli_say(stderr, "%s: %s", copy.path, bolvi_last_error());
        cli_remove_user_copy(&copy);
        return false;
    }
    say_done(inv, enabled, e->name, id, " for you");
    return true;
}

int cmd_switch(const invocation *inv, bool enabled)
{
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    bool root = geteuid() == 0;
    bool for_user = inv->flags & opt_user;
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const char *arg = inv->args[i];
        bool as_id = false;
        const cli_entry *e = cli_resolve(&l, arg, &as_id);
        if (!e && as_id) {
            /* Not in the listing: the library says what is wrong. */
            if (bolvi_set_enabled(arg, enabled)) {
                say_done(inv, enabled, arg, arg, "");
            } else {
                cli_say(stderr, "%s: %s", arg, bolvi_last_error());
                status = exit_failed;
            }
            continue;
        }
        if (!e) {
            status = exit_failed;
            continue;
        }
        if (for_user && e->overridden_by)
            e = e->overridden_by;
        if (for_user && e->scope == cli_scope_system) {
            if (!switch_for_user(inv, &l, e, enabled))
                status = exit_failed;
            continue;
        }
        if (e->enabled == enabled) {
            say_already(inv, enabled, e->name);
            continue;
        }
        if (root && !for_user && e->scope == cli_scope_system)
            cli_say(stderr, "\"%.*s\" is a system entry: this changes it for every user", static_cast<int>(e->name.size()),
                    e->name.data());
        char id[zu::id_size];
        snprintf(id, sizeof id, "%.*s", static_cast<int>(e->id.size()), e->id.data());
        if (bolvi_set_enabled(id, enabled)) {
            say_done(inv, enabled, e->name, e->id, "");
            continue;
        }
        const char *message = bolvi_last_error();
        cli_say(stderr, "%s: %s", arg, message);
        if (!root && e->scope == cli_scope_system && is_write_failure(message)) {
            char quoted[1024];
            shell_quote(arg, quoted, sizeof quoted);
            cli_say(stderr, "to switch it %s for yourself alone: bolvi %s --user %s", enabled ? "on" : "off",
                    inv->cmd->name, quoted);
        }
        status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}

int cmd_enable(const invocation *inv)
{
    return cmd_switch(inv, true);
}

int cmd_disable(const invocation *inv)
{
    return cmd_switch(inv, false);
}

int cmd_is_enabled(const invocation *inv)
{
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const cli_entry *e = resolve_listed(&l, inv->args[i]);
        if (!e) {
            status = exit_failed;
            continue;
        }
        const char *state = e->overridden_by ? "overridden" : e->enabled ? "enabled" : "disabled";
        if (!(inv->flags & opt_quiet))
            printf("%s\n", state);
        if (e->overridden_by || !e->enabled)
            status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}

/* ---- help, completion ---- */

int cmd_help(const invocation *inv)
{
    if (inv->nargs == 0) {
        put_main_help(stdout);
        return exit_ok;
    }
    const command_def *c = find_command(inv->args[0]);
    if (!c || c->hidden)
        return usage_error("help: unknown command '%s'", inv->args[0]);
    put_command_help(stdout, c);
    return exit_ok;
}

void put_line(std::string_view s)
{
    if (s.empty())
        return;
    cli_put_text(stdout, s);
    fputc('\n', stdout);
}

int cmd_complete(const invocation *inv)
{
    const char *what = inv->args[0];
    if (!strcmp(what, "commands")) {
        for (const auto &c : commands) {
            if (!c.hidden)
                puts(c.name);
        }
        return exit_ok;
    }
    if (!strcmp(what, "options")) {
        const command_def *c = inv->nargs > 1 ? find_command(inv->args[1]) : nullptr;
        if (!c) {
            puts("--help\n-h\n--version\n-V");
            return exit_ok;
        }
        for (const auto &u : c->opts) {
            if (!u.id)
                break;
            const option_def *o = find_option(u.id);
            if (o->value == required_value && o->id == opt_color)
                puts("--color=auto\n--color=always\n--color=never");
            else
                printf("--%s\n", o->long_name);
            if (o->value == optional_value)
                printf("--%s=%s\n", o->long_name, o->value_name);
            if (o->short_name)
                printf("-%c\n", o->short_name);
        }
        return exit_ok;
    }
    if (!strcmp(what, "entries")) {
        cli_entries l;
        if (!cli_entries_load(&l))
            return exit_failed;
        for (size_t i = 0; i < l.count; i++) {
            const cli_entry *e = &l.items[i];
            put_line(e->id);
            if (e->overridden_by)
                continue;
            put_line(e->name);
            std::string_view file(e->file);
            put_line(file);
            if (file.size() > 8)
                put_line(file.substr(0, file.size() - 8));
        }
        cli_entries_free(&l);
        return exit_ok;
    }
    return usage_error("__complete: commands, options [COMMAND] or entries, not '%s'", what);
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return usage_error("no command given");
    const char *name = argv[1];
    if (is_help(name)) {
        put_main_help(stdout);
        return exit_ok;
    }
    if (!strcmp(name, "--version") || !strcmp(name, "-V")) {
        fputs("bolvi " BOLVI_VERSION "\n", stdout);
        return exit_ok;
    }
    if (name[0] == '-')
        return usage_error("unknown option '%s'", name);
    const command_def *c = find_command(name);
    if (!c)
        return usage_error("unknown command '%s'", name);
    char **slots = static_cast<char **>(malloc(static_cast<size_t>(argc) * sizeof(char *)));
    if (!slots) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    invocation inv;
    int status = parse(c, argc - 2, argv + 2, &inv, slots);
    if (status < 0)
        status = c->run(&inv);
    free(slots);
    return status;
}

}

int main(int argc, char **argv)
{
    int status = run(argc, argv);
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        cli_say(stderr, "cannot write to standard output: %s", errno ? strerror(errno) : "write error");
        return exit_failed;
    }
    return status;
}
