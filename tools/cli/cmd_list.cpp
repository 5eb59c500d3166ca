/* SPDX-License-Identifier: MIT */
/* bolvi list: the entries as a table or as JSON records, or the library's
 * own JSON listing. */
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/table.h"
#include "cli/term_text.h"
#include "cli/watch.h"
#include "model/entries.h"
#include "model/entry_units.h"
#include "model/records.h"

#include "util/owned.h"

#include <bolvi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <memory>
#include <unistd.h>

namespace {

bool pattern_matches(const invocation *inv, const cli_entries *l, const cli_entry *e)
{
    if (inv->nargs == 0)
        return true;
    cli_text_init(); /* fnmatch reads characters as the locale says */
    char name[cli_fold_size];
    (void)cli_fold(cli_text_of(l, e->name), name, sizeof name);
    for (int i = 0; i < inv->nargs; i++) {
        char pattern[cli_fold_size];
        (void)cli_fold(inv->args[i], pattern, sizeof pattern);
        if (fnmatch(pattern, name, FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

bool wanted(const invocation *inv, const cli_entries *l, const cli_entry *e)
{
    unsigned f = inv->flags;
    const bool overridden = e->overridden_by != cli_none;
    bool on = !overridden && e->enabled, off = !overridden && !e->enabled;
    if ((f & (opt_enabled | opt_disabled)) && !((f & opt_enabled && on) || (f & opt_disabled && off)))
        return false;
    if ((f & opt_starts) && e->starts != cli_starts_yes)
        return false;
    bool user = e->scope == cli_scope_user;
    if ((f & (opt_user | opt_system)) && !((f & opt_user && user) || (f & opt_system && !user)))
        return false;
    return pattern_matches(inv, l, e);
}

/* Whether --color=auto colours: on a terminal that says it takes colour,
 * as git and systemctl tell one (TERM set, and not "dumb"), unless NO_COLOR
 * is set and not empty. */
bool auto_color(bool tty)
{
    const char *no_color = getenv("NO_COLOR"), *term = getenv("TERM");
    return tty && !(no_color && *no_color) && term && *term && strcmp(term, "dumb") != 0;
}

/* The library's own listing, as bolvi_list returns it. */
int list_library_text()
{
    char *text = bolvi_list();
    if (!text) {
        cli_say(stderr, "cannot list the entries: %s", bolvi_last_error());
        return exit_failed;
    }
    fputs(text, stdout);
    fputc('\n', stdout);
    bolvi_free_string(text);
    return exit_ok;
}

/* An ACTIVE cell: "active (running)", "failed (exit-code)", "no unit". */
constexpr size_t active_cell_size = 80;

/* The units' states, with --units or --running: the manager, and each
 * entry's cell by its index. */
struct unit_cells {
    cli_manager manager;
    std::unique_ptr<char[active_cell_size], zu_free_deleter> cells;
    std::unique_ptr<bool, zu_free_deleter> active;
    ~unit_cells() { cli_manager_close(&manager); }
};

/* Asks the manager about every entry's unit: false when memory can't be
 * had, or, for --running, no manager answers. */
bool ask_units(const invocation *inv, const cli_entries *l, const cli_question *q, unit_cells *u)
{
    const size_t n = l->count ? l->count : 1;
    u->cells.reset(static_cast<char (*)[active_cell_size]>(malloc(n * active_cell_size)));
    u->active.reset(static_cast<bool *>(malloc(n * sizeof(bool))));
    if (!u->cells || !u->active) {
        cli_say(stderr, "out of memory");
        return false;
    }
    if (!cli_manager_open(&u->manager) && (inv->flags & opt_running)) {
        if (u->manager.no_library)
            cli_say(stderr, "which entries' units run can't be asked: %s", u->manager.why);
        else
            cli_say(stderr, "no entry's unit runs: this session is not run by systemd's user manager (%s)",
                    u->manager.why);
        return false;
    }
    for (size_t i = 0; i < l->count; i++) {
        cli_entry_unit one;
        cli_entry_unit_find(&u->manager, l, &l->items[i], q, &one);
        cli_entry_unit_words(&one, u->cells.get()[i], active_cell_size);
        u->active.get()[i] = one.asked && !strcmp(one.state.active_state, "active");
    }
    return true;
}

int list_entries(const invocation *inv, const cli_entries *l, const cli_question *q)
{
    const bool json = inv->flags & opt_json;
    const bool units = inv->flags & (opt_units | opt_running);
    unit_cells u;
    u.manager.bus = nullptr;
    if (units && !ask_units(inv, l, q, &u))
        return exit_failed;
    auto listed = [&](size_t i) {
        return wanted(inv, l, &l->items[i]) && (!(inv->flags & opt_running) || u.active.get()[i]);
    };
    if (json) {
        cli_records records;
        if (!cli_records_begin(&records, stdout, inv->json == json_pretty, q)) {
            cli_say(stderr, "out of memory");
            return exit_failed;
        }
        if (units)
            cli_records_state(&records, &u.manager);
        for (size_t i = 0; i < l->count; i++) {
            const cli_entry *e = &l->items[i];
            if (listed(i) && !cli_records_add(&records, l, e)) {
                cli_say(stderr, "the records could not be written as JSON");
                return exit_failed;
            }
        }
        cli_records_end(&records);
        return exit_ok;
    }
    std::unique_ptr<const cli_entry *, zu_free_deleter> owned(
        static_cast<const cli_entry **>(malloc((l->count ? l->count : 1) * sizeof(const cli_entry *))));
    std::unique_ptr<const char *, zu_free_deleter> active_owned(
        static_cast<const char **>(malloc((l->count ? l->count : 1) * sizeof(const char *))));
    const cli_entry **rows = owned.get();
    const char **active = active_owned.get();
    if (!rows || !active) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    size_t n = 0;
    for (size_t i = 0; i < l->count; i++) {
        if (!listed(i))
            continue;
        if (units)
            active[n] = u.cells.get()[i];
        rows[n++] = &l->items[i];
    }
    bool tty = isatty(STDOUT_FILENO);
    cli_table_style style;
    style.legend = !(inv->flags & (opt_no_legend | opt_quiet));
    style.fit = tty && !(inv->flags & opt_full);
    style.columns = style.fit ? cli_terminal_columns() : 0;
    style.color = inv->color == color_always || (inv->color == color_auto && auto_color(tty));
    style.starters = &q->starters;
    style.active = units ? active : nullptr;
    cli_print_table(stdout, l, rows, n, &style);
    return exit_ok;
}

/* The table a watch begins with. */
int watch_table(const invocation *inv, const cli_entries *l, const cli_load_options *o)
{
    return list_entries(inv, l, o->question);
}

int cmd_list(const invocation *inv)
{
    if (inv->json == json_library) {
        if (inv->nargs || (inv->flags & ~(opt_json | opt_color)))
            return usage_error(inv->cmd, "list: --json=library is the library's whole listing; it takes no filter or table option");
        return list_library_text();
    }
    if ((inv->flags & opt_watch) && (inv->flags & (opt_units | opt_running)))
        return usage_error(inv->cmd, "list: --units and --running give the units' states once; they do not go with --watch");
    cli_question q;
    if (int status = ask_question(inv, &q))
        return status;
    cli_load_options o = {};
    /* A record gives every reason; a table's row the one its cell shows.
     * A watch compares records. The units are named by the decisions in
     * full. */
    o.decide = inv->flags & (opt_json | opt_watch | opt_units | opt_running) ? cli_decide_all : cli_decide_cell;
    o.question = &q;
    o.keep_exec = true; /* COMMAND, and a record's exec, are never cut unseen */
    if (inv->flags & opt_watch) {
        const cli_watch_view view = {wanted, watch_table};
        return cli_watch(inv, &o, &view);
    }
    cli_entries l;
    int status = cli_entries_load(&l, &o) ? list_entries(inv, &l, &q) : exit_failed;
    cli_entries_free(&l);
    return status;
}

}

const command_def list_command = {
    "list", "[PATTERN...]", 0, -1, "show the entries: state, name, scope, command, id, starts",
    "Shows one row per entry, the user's first, then by name. STATE is \"on\", \"off\"\n"
    "or \"overridden\" (a system entry that a user's file of the same name\n"
    "replaces). STARTS says whether the entry starts at login in this desktop\n"
    "(\"yes\", \"no\" or \"depends\") and, when not, why, as the starter of this\n"
    "session reads it; with --starter all, a column for each starter says it.\n"
    "A PATTERN is a shell wildcard pattern on the name, of any case. On a\n"
    "terminal, long names, commands and reasons are shortened to fit its width\n"
    "and, where that is not enough, COMMAND, WRITTEN BY, ID, SCOPE and STARTS\n"
    "are left out, in this order. With --units or --running, ACTIVE says the\n"
    "state of each entry's unit as the session's systemd user manager has it\n"
    "(\"active (running)\", \"failed (exit-code)\", \"no unit\"; see 'bolvi status');\n"
    "only then is the manager asked.\n",
    {{opt_enabled, "only the entries that are on"},
     {opt_disabled, "only the entries that are off"},
     {opt_starts, "only the entries that start at login"},
     {opt_running, "only the entries whose unit is active, with ACTIVE"},
     {opt_units, "an ACTIVE column: each entry's unit's state (with\n"
                 "--json, each record's state)"},
     {opt_user, "only the user's entries"},
     {opt_system, "only the system's entries"},
     {opt_desktop, desktop_help},
     {opt_starter, starter_help},
     {opt_full, "never shorten a name, a command or a reason"},
     {opt_no_legend, "leave the header line out"},
     {opt_quiet, "the same as --no-legend"},
     {opt_json, "each entry's record in JSON; FORM pretty: indented,\n"
                "library: the library's own listing as it is"},
     {opt_color, "colour the state: auto (on a terminal), always or never"},
     {opt_watch, "go on: a line for each entry added, removed or changed,\n"
                 "until interrupted (with --json, one JSON object a line)"},
     {opt_help, help_option_text}},
    cmd_list, false, false,
};
