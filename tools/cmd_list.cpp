/* SPDX-License-Identifier: MIT */
/* bolvi list: the entries as a table or as JSON records, or the library's
 * own JSON listing. */
#include "commands.h"
#include "entries.h"
#include "help.h"
#include "records.h"
#include "starts.h"
#include "table.h"
#include "term_text.h"

#include <bolvi.h>

#include <cstdio>
#include <cstdlib>
#include <fnmatch.h>
#include <unistd.h>

namespace {

// Lists the entries either from the library's own text or from a listing loaded here. The loaded
// path decides for each entry whether it starts, filters it by flags and patterns, and gathers the
// kept ones as rows, with JSON records beside them when asked. Output comes only after the whole
// loop, as records or as a table. Rows and their cells point into the listing and a shared buffer,
// so both are released after printing.
bool pattern_matches(const invocation *inv, const cli_entry *e)
{
    if (inv->nargs == 0)
        return true;
    cli_text_init(); /* fnmatch reads characters as the locale says */
    char name[cli_fold_size];
    (void)cli_fold(e->name, name, sizeof name);
    // Patterns are alternatives: one match is enough, so 'a*' '*z' keeps names that fit either.
    for (int i = 0; i < inv->nargs; i++) {
        char pattern[cli_fold_size];
        (void)cli_fold(inv->args[i], pattern, sizeof pattern);
        if (fnmatch(pattern, name, FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

bool wanted(const invocation *inv, const cli_entry *e, cli_starts starts)
{
    unsigned f = inv->flags;
    bool on = !e->overridden_by && e->enabled, off = !e->overridden_by && !e->enabled;
    // An overridden entry is neither on nor off, so giving both flags still drops it, while giving
    // neither keeps it.
    if ((f & (opt_enabled | opt_disabled)) && !((f & opt_enabled && on) || (f & opt_disabled && off)))
        return false;
    if ((f & opt_starts) && starts != cli_starts_yes)
        return false;
    bool user = e->scope == cli_scope_user;
    if ((f & (opt_user | opt_system)) && !((f & opt_user && user) || (f & opt_system && !user)))
        return false;
    // Tested last, so names are folded only for entries that passed the flags.
    return pattern_matches(inv, e);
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

/* The STARTS cell of a row. */
constexpr size_t cell_size = cli_brief_size + 16;

int list_entries(const invocation *inv, const cli_entries *l)
{
    cli_desktop desktop;
    cli_desktop_init(&desktop, inv->desktop);
    // At least one element, since malloc(0) may return null and an empty listing would then look
    // like exhausted memory.
    const size_t n_all = l->count ? l->count : 1;
    cli_table_row *rows = static_cast<cli_table_row *>(malloc(n_all * sizeof *rows));
    char *cells = static_cast<char *>(malloc(n_all * cell_size));
    cli_records records;
    const bool json = inv->flags & opt_json;
    if (!rows || !cells || (json && !cli_records_init(&records))) {
        free(rows);
        free(cells);
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    size_t n = 0;
    bool ok = true;
    for (size_t i = 0; i < l->count && ok; i++) {
        const cli_entry *e = &l->items[i];
        cli_decision d;
        // Decided before filtering, because the starts filter needs the result.
        cli_decide(l, e, &desktop, &d);
        if (!wanted(inv, e, d.starts))
            continue;
        // Indexed by kept rows, not by i: the third kept entry uses offset 2 * cell_size wherever
        // it stood in the listing.
        char *cell = cells + n * cell_size;
        cli_decision_cell(&d, cell, cell_size);
        rows[n++] = {e, cell};
        ok = !json || cli_records_add(&records, e, &d);
    }
    int status = exit_ok;
    if (!ok) {
        cli_say(stderr, "out of memory");
        status = exit_failed;
    } else if (json) {
        status = cli_records_write(&records, stdout, inv->json == json_pretty) ? exit_ok : exit_failed;
    } else {
        bool tty = isatty(STDOUT_FILENO);
        const char *no_color = getenv("NO_COLOR");
        cli_table_style style;
        style.legend = !(inv->flags & opt_no_legend);
        style.fit = tty && !(inv->flags & opt_full);
        style.columns = style.fit ? cli_terminal_columns() : 0;
        // An explicit "always" wins over NO_COLOR, which counts only in auto mode and only when
        // not empty.
        style.color = inv->color == color_always || (inv->color == color_auto && tty && !(no_color && *no_color));
        cli_print_table(stdout, rows, n, &style);
    }
    free(rows);
    free(cells);
    return status;
}

}

int cmd_list(const invocation *inv)
{
    if (inv->json == json_library) {
        // Colour is let through although this path ignores it; a pattern or a flag such as
        // opt_user is refused.
        if (inv->nargs || (inv->flags & ~(opt_json | opt_color)))
            return usage_error("list: --json=library is the library's whole listing; it takes no filter or table option");
        return list_library_text();
    }
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    int status = list_entries(inv, &l);
    cli_entries_free(&l);
    return status;
}
