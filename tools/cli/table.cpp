/* SPDX-License-Identifier: MIT */
#include "cli/table.h"

#include "cli/term_text.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr size_t default_columns = 80;
constexpr size_t column_gap = 2;
/* The columns of every table, then the STARTS columns: one, or one for
 * each starter asked for. */
constexpr size_t fixed_columns = 7;
constexpr size_t column_max = fixed_columns + cli_starter_count;
/* On a terminal a lone STARTS keeps this much at least, when it needs it,
 * before NAME and COMMAND share the room; what they leave it gets too.
 * Each of several keeps its header. */
constexpr size_t starts_keeps = 14;
/* Below this much room each, NAME and COMMAND say too little: a terminal
 * too narrow for that, and for STARTS its 14, loses whole columns. */
constexpr size_t name_keeps = 10;
constexpr size_t command_keeps = 10;

/* WRITTEN BY is there only when a row has it: the app's sandbox that wrote
 * the entry (model/written_by.h); ACTIVE only when asked for. */
constexpr const char *fixed_heads[fixed_columns] = {"STATE", "ACTIVE", "NAME", "SCOPE", "WRITTEN BY", "COMMAND", "ID"};
enum { col_state, col_active, col_name, col_scope, col_by, col_command, col_id, col_starts };
static_assert(col_starts == fixed_columns, "a head for each column");

/* The columns a terminal too narrow for every row drops, in this order,
 * until the rows fit: COMMAND (show gives it), WRITTEN BY (show gives it
 * too), ID (a name names the entry too), SCOPE, STARTS. STATE and NAME
 * stay. */
constexpr int drop_order[] = {col_command, col_by, col_id, col_scope};

constexpr char color_on[] = "\x1b[32m";
constexpr char color_off[] = "\x1b[2m";
constexpr char color_reset[] = "\x1b[0m";

/* The table's columns: their heads (a starter's name in capitals), widths
 * and whether they are shown. */
struct layout {
    size_t count;
    char heads[column_max][16];
    size_t widths[column_max];
    bool shown[column_max];
};

/* Room for a row's cells that are made for it: the id and the STARTS. */
struct row_cells {
    const char *active; /* given */
    char state[16];
    char id[zu::id_size];
    char starts[cli_starter_count][cli_brief_size + 16];
};

/* "flatpak", "flatpak, not installed", "portal", "snap", or "". */
std::string_view written_by_cell(const cli_entry *e)
{
    if (e->writer == cli_writer_flatpak && e->installed == cli_installed_no)
        return "flatpak, not installed";
    return cli_writer_name(e->writer);
}

/* The mark after the state of an entry that its file switches on or off
 * for some desktops alone (model/desktop_switch.h), and what it says under
 * the table. An overridden entry's file is not read: no mark. */
constexpr char switch_mark[] = "*";
constexpr char switch_legend[] = "* on or off for some desktops alone ('bolvi show ENTRY' says which)";

bool switched_mark(const cli_entry *e)
{
    return e->switched_off.at != cli_none && e->overridden_by == cli_none;
}

std::string_view cell(const cli_entries *l, const cli_entry *e, size_t col, row_cells *made)
{
    switch (col) {
    case col_state:
        if (!switched_mark(e))
            return cli_entry_state(e);
        (void)snprintf(made->state, sizeof made->state, "%s%s", cli_entry_state(e), switch_mark);
        return made->state;
    case col_active:
        return made->active;
    case col_name:
        return cli_text_of(l, e->name);
    case col_scope:
        return cli_scope_name(e->scope);
    case col_by:
        return written_by_cell(e);
    case col_command:
        return cli_entry_exec(l, e);
    case col_id:
        return cli_entry_id(e, made->id);
    default: {
        const size_t k = col - col_starts;
        /* Decided in full (for the units' states): the cell from the whole
         * decision, its deciding reason's brief. */
        cli_decision d;
        if (e->kept == cli_decide_all && cli_entry_decision(l, e, k, &d)) {
            const cli_reason *r = cli_deciding_reason(&d);
            cli_starts_cell(d.starts, r ? r->brief : nullptr, made->starts[k], sizeof made->starts[k]);
            return made->starts[k];
        }
        cli_entry_cell(l, e, k, made->starts[k], sizeof made->starts[k]);
        return made->starts[k];
    }
    }
}

size_t max_of(size_t a, size_t b)
{
    return a > b ? a : b;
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
    size_t last = col_state;
    for (size_t c = 0; c < t.count; c++) {
        if (t.shown[c])
            last = c;
    }
    for (size_t c = 0; c <= last; c++) {
        if (!t.shown[c])
            continue;
        if (color && c == col_state)
            fputs(color, out);
        size_t used = cli_put_cut(out, texts[c], t.widths[c]);
        assert(used <= t.widths[c]);
        if (color && c == col_state)
            fputs(color_reset, out);
        if (c != last)
            cli_put_spaces(out, t.widths[c] - used + column_gap);
    }
    fputc('\n', out);
}

size_t min_of(size_t a, size_t b)
{
    return a < b ? a : b;
}

size_t head_width(const layout *t, size_t col)
{
    return std::string_view(t->heads[col]).size();
}

/* The least a column keeps on a terminal: NAME and COMMAND their few
 * cells, a lone STARTS its 14 and each of several its header, the others
 * all they need. */
size_t keeps(const layout *t, size_t c)
{
    const size_t n_starts = t->count - col_starts;
    const size_t k = c == col_name      ? name_keeps
                     : c == col_command ? command_keeps
                     : c >= col_starts  ? (n_starts == 1 ? starts_keeps : 0)
                                        : SIZE_MAX;
    return max_of(head_width(t, c), min_of(t->widths[c], k));
}

/* The cells the shown columns take, each at the least it keeps, with the
 * gaps between them. */
size_t least_width(const layout *t)
{
    size_t w = 0, n = 0;
    for (size_t c = 0; c < t->count; c++) {
        if (!t->shown[c])
            continue;
        n++;
        w += keeps(t, c);
    }
    return w + (n - 1) * column_gap;
}

/* Fits the columns into `columns` cells: the columns of drop_order go,
 * then the STARTS columns from the last, while the rest, each at the least
 * it keeps, are too wide; then NAME and COMMAND share what the others
 * leave, the STARTS columns keeping their least, and what NAME and COMMAND
 * leave goes to the STARTS columns in turn. */
void fit(layout *t, size_t columns)
{
    for (int col : drop_order) {
        if (least_width(t) <= columns)
            break;
        t->shown[col] = false;
    }
    for (size_t c = t->count; c-- > col_starts + 1;) {
        if (least_width(t) <= columns)
            break;
        t->shown[c] = false;
    }
    if (least_width(t) > columns)
        t->shown[col_starts] = false;
    size_t *w = t->widths;
    size_t fixed = 0, n = 0;
    for (size_t c = 0; c < t->count; c++) {
        if (!t->shown[c])
            continue;
        n++;
        if (c != col_name && c != col_command && c < col_starts)
            fixed += w[c];
    }
    fixed += (n - 1) * column_gap;
    const size_t room = columns > fixed ? columns - fixed : 0;
    size_t wanted[cli_starter_count], kept = 0;
    for (size_t c = col_starts; c < t->count; c++) {
        wanted[c - col_starts] = w[c];
        if (!t->shown[c])
            continue;
        w[c] = keeps(t, c);
        kept += w[c];
    }
    const size_t shared = room > kept ? room - kept : 0;
    if (t->shown[col_command])
        share(shared, &w[col_name], &w[col_command]);
    else
        w[col_name] = max_of(head_width(t, col_name), min_of(w[col_name], shared));
    const size_t used = w[col_name] + (t->shown[col_command] ? w[col_command] : 0);
    size_t left = room > used ? room - used : 0;
    for (size_t c = col_starts; c < t->count; c++) {
        if (!t->shown[c])
            continue;
        /* What the STARTS columns after this one keep at least. */
        size_t after = 0;
        for (size_t j = c + 1; j < t->count; j++)
            after += t->shown[j] ? w[j] : 0;
        const size_t mine = left > after ? left - after : 0;
        w[c] = max_of(head_width(t, c), min_of(wanted[c - col_starts], mine));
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
        t.shown[c] = true;
    }
    /* WRITTEN BY only where a row has it. */
    t.shown[col_by] = false;
    for (size_t i = 0; i < count && !t.shown[col_by]; i++)
        t.shown[col_by] = rows[i]->writer != cli_writer_none;
    t.shown[col_active] = style->active != nullptr;
    row_cells made;
    made.active = "";
    for (size_t i = 0; i < count; i++) {
        if (style->active)
            made.active = style->active[i];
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
        if (style->active)
            made.active = style->active[i];
        for (size_t c = 0; c < t.count; c++)
            texts[c] = t.shown[c] ? cell(l, rows[i], c, &made) : std::string_view();
        const char *color = nullptr;
        const cli_entry *e = rows[i];
        if (style->color)
            color = e->overridden_by != cli_none || !e->enabled ? color_off : color_on;
        put_row(out, t, texts, color);
    }
    bool marked = false;
    for (size_t i = 0; i < count && !marked; i++)
        marked = switched_mark(rows[i]);
    if (style->legend && marked) {
        cli_put_cut(out, switch_legend, style->fit ? style->columns : SIZE_MAX);
        fputc('\n', out);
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
