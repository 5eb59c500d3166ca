/* SPDX-License-Identifier: MIT */
#include "cli/table.h"

#include "cli/term_text.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr size_t default_columns = 80;
constexpr size_t column_gap = 2;
/* The columns of every table, then the STARTS columns: one, or one for
 * each starter. */
constexpr size_t fixed_columns = 5;
constexpr size_t column_max = fixed_columns + cli_starter_count;
/* On a terminal a lone STARTS keeps this much at least, when it needs it,
 * before NAME and COMMAND share the room; what they leave it gets too.
 * Each of several keeps its header. */
constexpr size_t starts_keeps = 14;

constexpr const char *fixed_heads[fixed_columns] = {"STATE", "NAME", "SCOPE", "COMMAND", "ID"};
enum { col_state, col_name, col_scope, col_command, col_id, col_starts };
static_assert(col_starts == fixed_columns, "a head for each column");

constexpr char color_on[] = "\x1b[32m";
constexpr char color_off[] = "\x1b[2m";
constexpr char color_reset[] = "\x1b[0m";

/* The table's columns: their heads (a starter's name in capitals). */
struct layout {
    size_t count;
    char heads[column_max][16];
    size_t widths[column_max];
};

/* Room for a row's cells that are made for it: the id and the STARTS. */
struct row_cells {
    char id[zu::id_size];
    char starts[cli_starter_count][cli_brief_size + 16];
};

std::string_view cell(const cli_entries *l, const cli_entry *e, size_t col, row_cells *made)
{
    switch (col) {
    case col_state:
        return cli_entry_state(e);
    case col_name:
        return cli_text_of(l, e->name);
    case col_scope:
        return cli_scope_name(e->scope);
    case col_command:
        return cli_text_of(l, e->command);
    case col_id:
        return cli_entry_id(e, made->id);
    default: {
        const size_t k = col - col_starts;
        cli_entry_cell(l, e, k, made->starts[k], sizeof made->starts[k]);
        return made->starts[k];
    }
    }
}

size_t max_of(size_t a, size_t b)
{
    return a > b ? a : b;
}

size_t min_of(size_t a, size_t b)
{
    return a < b ? a : b;
}

/* Shares `room` cells between the name and the command when both do not
 * fit: each keeps what it needs when the other can spare it, else the name
 * gets half, and neither goes below its header. */
void share(size_t room, size_t *name_w, size_t *command_w)
{
    if (*name_w + *command_w <= room)
        return;
    size_t name_min = std::string_view(fixed_heads[col_name]).size();
    size_t command_min = std::string_view(fixed_heads[col_command]).size();
    size_t name_share = max_of(room / 2, name_min);
    if (*name_w <= name_share) {
        *command_w = max_of(room > *name_w ? room - *name_w : 0, command_min);
    } else if (*command_w + name_share <= room) {
        *name_w = room - *command_w;
    } else {
        *name_w = name_share;
        *command_w = max_of(room > name_share ? room - name_share : 0, command_min);
    }
}

void put_row(FILE *out, const layout &t, const std::string_view *texts, const char *color)
{
    for (size_t c = 0; c < t.count; c++) {
        const bool last = c + 1 == t.count;
        if (color && c == col_state)
            fputs(color, out);
        size_t used = cli_put_cut(out, texts[c], t.widths[c]);
        assert(used <= t.widths[c]);
        if (color && c == col_state)
            fputs(color_reset, out);
        if (!last)
            cli_put_spaces(out, t.widths[c] - used + column_gap);
    }
    fputc('\n', out);
}

/* Fits the table in `columns`: STATE, SCOPE and ID keep their room; the
 * STARTS columns keep theirs at least (a lone one up to starts_keeps),
 * NAME and COMMAND share what is left, and what they leave goes to the
 * STARTS columns in turn. */
void fit(layout *t, size_t columns)
{
    size_t *w = t->widths;
    const size_t fixed = w[col_state] + w[col_scope] + w[col_id] + (t->count - 1) * column_gap;
    const size_t room = columns > fixed ? columns - fixed : 0;
    const size_t n_starts = t->count - col_starts;
    size_t wanted[cli_starter_count], kept = 0;
    for (size_t k = 0; k < n_starts; k++) {
        const size_t c = col_starts + k, head = std::string_view(t->heads[c]).size();
        wanted[k] = w[c];
        w[c] = max_of(head, n_starts == 1 ? min_of(wanted[k], starts_keeps) : head);
        kept += w[c];
    }
    share(room > kept ? room - kept : 0, &w[col_name], &w[col_command]);
    const size_t used = w[col_name] + w[col_command];
    size_t left = room > used ? room - used : 0;
    for (size_t k = 0; k < n_starts; k++) {
        const size_t c = col_starts + k, head = std::string_view(t->heads[c]).size();
        /* What the STARTS columns after this one keep at least. */
        size_t after = 0;
        for (size_t j = k + 1; j < n_starts; j++)
            after += w[col_starts + j];
        const size_t mine = left > after ? left - after : 0;
        w[c] = max_of(head, min_of(wanted[k], mine));
        left = left > w[c] ? left - w[c] : 0;
    }
}

}

void cli_print_table(FILE *out, const cli_entries *l, const cli_entry *const *rows, size_t count,
                     const cli_table_style *style)
{
    layout t;
    const cli_starter_set *set = style->starters;
    t.count = fixed_columns + (set && set->all ? set->n : 1);
    for (size_t c = 0; c < t.count; c++) {
        if (c < fixed_columns) {
            (void)snprintf(t.heads[c], sizeof t.heads[c], "%s", fixed_heads[c]);
        } else if (set && set->all) {
            char *h = t.heads[c];
            (void)snprintf(h, sizeof t.heads[c], "%s", cli_starters[set->ids[c - col_starts]].name);
            for (; *h; h++)
                *h = static_cast<char>(toupper(static_cast<unsigned char>(*h)));
        } else {
            (void)snprintf(t.heads[c], sizeof t.heads[c], "STARTS");
        }
        t.widths[c] = std::string_view(t.heads[c]).size();
    }
    row_cells made;
    for (size_t i = 0; i < count; i++) {
        for (size_t c = 0; c < t.count; c++)
            t.widths[c] = max_of(t.widths[c], cli_text_width(cell(l, rows[i], c, &made)));
    }
    if (style->fit)
        fit(&t, style->columns);
    if (style->legend) {
        std::string_view texts[column_max];
        for (size_t c = 0; c < t.count; c++)
            texts[c] = t.heads[c];
        put_row(out, t, texts, nullptr);
    }
    for (size_t i = 0; i < count; i++) {
        std::string_view texts[column_max];
        for (size_t c = 0; c < t.count; c++)
            texts[c] = cell(l, rows[i], c, &made);
        const char *color = nullptr;
        const cli_entry *e = rows[i];
        if (style->color)
            color = e->overridden_by != cli_none || !e->enabled ? color_off : color_on;
        put_row(out, t, texts, color);
    }
}

size_t cli_terminal_columns(void)
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    const char *env = getenv("COLUMNS");
    if (env && *env >= '0' && *env <= '9') {
        char *end = nullptr;
        errno = 0;
        unsigned long n = strtoul(env, &end, 10);
        if (errno == 0 && *end == '\0' && n > 0 && n < 100000)
            return n;
    }
    return default_columns;
}
