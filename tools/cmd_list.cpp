/* SPDX-License-Identifier: MIT */
/* bolvi list: the entries as a table, or the library's JSON listing. */
#include "commands.h"
#include "entries.h"
#include "help.h"
#include "table.h"
#include "term_text.h"

#include <bolvi.h>

#include "util/owned.h"

#include <yyjson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <unistd.h>

namespace {


bool pattern_matches(const invocation *inv, const cli_entry *e)
{
    if (inv->nargs == 0)
        return true;
    cli_text_init(); /* fnmatch reads characters as the locale says */
    char name[cli_fold_size];
    (void)cli_fold(e->name, name, sizeof name);
    for (int i = 0; i < inv->nargs; i++) {
        char pattern[cli_fold_size];
        (void)cli_fold(inv->args[i], pattern, sizeof pattern);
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
    zu_json_doc_ptr doc(yyjson_read(text, strlen(text), 0));
    bolvi_free_string(text);
    zu_text_ptr pretty(doc ? yyjson_write(doc.get(), YYJSON_WRITE_PRETTY_TWO_SPACES, nullptr) : nullptr);
    if (!pretty) {
        cli_say(stderr, "the library's listing could not be indented");
        return exit_failed;
    }
    fputs(pretty.get(), stdout);
    fputc('\n', stdout);
    return exit_ok;
}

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
    style.color = inv->color == color_always || (inv->color == color_auto && tty && !(no_color && *no_color));
    cli_print_table(stdout, rows, n, &style);
    free(rows);
    cli_entries_free(&l);
    return exit_ok;
}
