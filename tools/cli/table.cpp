/* SPDX-License-Identifier: MIT */
#include "cli/table.h"

#include "cli/term_text.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr size_t default_columns = 80;
constexpr size_t column_gap = 2;
constexpr size_t column_count = 7;
/* On a terminal STARTS keeps this much at least, when it needs it, before
 * NAME and COMMAND share the room; what they leave it gets too. */
constexpr size_t starts_keeps = 14;
/* Below this much room each, NAME and COMMAND say too little: a terminal
 * too narrow for that, and for STARTS its 14, loses whole columns. */
constexpr size_t name_keeps = 10;
constexpr size_t command_keeps = 10;

/* WRITTEN BY is there only when a row has it: the app's sandbox that wrote
 * the entry (model/written_by.h). */
constexpr const char *heads[column_count] = {"STATE", "NAME", "SCOPE", "WRITTEN BY", "COMMAND", "ID", "STARTS"};
enum { col_state, col_name, col_scope, col_by, col_command, col_id, col_starts };
static_assert(col_starts + 1 == column_count, "a head for each column");

/* The columns a terminal too narrow for every row drops, in this order,
 * until the rows fit: COMMAND (show gives it), WRITTEN BY (show gives it
 * too), ID (a name names the entry too), SCOPE, STARTS. STATE and NAME
 * stay. */
constexpr int drop_order[] = {col_command, col_by, col_id, col_scope, col_starts};

constexpr char color_on[] = "\x1b[32m";
constexpr char color_off[] = "\x1b[2m";
constexpr char color_reset[] = "\x1b[0m";

/* Room for a row's cells that are made for it: the id and STARTS. */
struct row_cells {
    char id[zu::id_size];
    char starts[cli_brief_size + 16];
};

/* "flatpak", "flatpak, not installed", "portal", "snap", or "". */
std::string_view written_by_cell(const cli_entry *e)
{
    if (e->writer == cli_writer_flatpak && e->installed == cli_installed_no)
        return "flatpak, not installed";
    return cli_writer_name(e->writer);
}

std::string_view cell(const cli_entries *l, const cli_entry *e, int col, row_cells *made)
{
    switch (col) {
    case col_state:
        return cli_entry_state(e);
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
    default:
        cli_entry_cell(l, e, made->starts, sizeof made->starts);
        return made->starts;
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
    size_t name_min = std::string_view(heads[col_name]).size();
    size_t command_min = std::string_view(heads[col_command]).size();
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

void put_row(FILE *out, const std::string_view *texts, const size_t *widths, const bool *shown, const char *color)
{
    int last = col_state;
    for (int c = 0; c < static_cast<int>(column_count); c++) {
        if (shown[c])
            last = c;
    }
    for (int c = 0; c <= last; c++) {
        if (!shown[c])
            continue;
        if (color && c == col_state)
            fputs(color, out);
        size_t used = cli_put_cut(out, texts[c], widths[c]);
        assert(used <= widths[c]);
        if (color && c == col_state)
            fputs(color_reset, out);
        if (c != last)
            cli_put_spaces(out, widths[c] - used + column_gap);
    }
    fputc('\n', out);
}

size_t min_of(size_t a, size_t b)
{
    return a < b ? a : b;
}

size_t head_width(int col)
{
    return std::string_view(heads[col]).size();
}

/* The cells the shown columns take, NAME, COMMAND and STARTS at the least
 * they keep, with the gaps between them. */
size_t least_width(const size_t *widths, const bool *shown)
{
    size_t w = 0, n = 0;
    for (int c = 0; c < static_cast<int>(column_count); c++) {
        if (!shown[c])
            continue;
        n++;
        const size_t keeps = c == col_name      ? name_keeps
                             : c == col_command ? command_keeps
                             : c == col_starts  ? starts_keeps
                                                : SIZE_MAX;
        w += max_of(head_width(c), min_of(widths[c], keeps));
    }
    return w + (n - 1) * column_gap;
}

/* Fits the columns into `columns` cells: the columns of drop_order go
 * while the rest, each at the least it keeps, are too wide; then NAME,
 * COMMAND and STARTS give way, as share() says. */
void fit(size_t columns, size_t *widths, bool *shown)
{
    for (int col : drop_order) {
        if (least_width(widths, shown) <= columns)
            break;
        shown[col] = false;
    }
    size_t fixed = 0, n = 0;
    for (int c = 0; c < static_cast<int>(column_count); c++) {
        if (!shown[c])
            continue;
        n++;
        if (c != col_name && c != col_command && c != col_starts)
            fixed += widths[c];
    }
    fixed += (n - 1) * column_gap;
    const size_t room = columns > fixed ? columns - fixed : 0;
    const size_t starts_w = shown[col_starts] ? widths[col_starts] : 0;
    const size_t starts_kept = shown[col_starts] ? max_of(head_width(col_starts), min_of(starts_w, starts_keeps)) : 0;
    const size_t shared = room > starts_kept ? room - starts_kept : 0;
    if (shown[col_command])
        share(shared, &widths[col_name], &widths[col_command]);
    else
        widths[col_name] = max_of(head_width(col_name), min_of(widths[col_name], shared));
    size_t used = widths[col_name] + (shown[col_command] ? widths[col_command] : 0);
    size_t left = room > used ? room - used : 0;
    if (shown[col_starts])
        widths[col_starts] = max_of(head_width(col_starts), min_of(starts_w, left));
}

}

void cli_print_table(FILE *out, const cli_entries *l, const cli_entry *const *rows, size_t count,
                     const cli_table_style *style)
{
    size_t widths[column_count];
    bool shown[column_count];
    for (size_t c = 0; c < column_count; c++) {
        widths[c] = std::string_view(heads[c]).size();
        shown[c] = true;
    }
    /* WRITTEN BY only where a row has it. */
    shown[col_by] = false;
    for (size_t i = 0; i < count && !shown[col_by]; i++)
        shown[col_by] = rows[i]->writer != cli_writer_none;
    row_cells made;
    for (size_t i = 0; i < count; i++) {
        for (int c = 0; c < static_cast<int>(column_count); c++)
            widths[c] = max_of(widths[c], cli_text_width(cell(l, rows[i], c, &made)));
    }
    if (style->fit)
        fit(style->columns, widths, shown);
    if (style->legend) {
        std::string_view texts[column_count];
        for (size_t c = 0; c < column_count; c++)
            texts[c] = heads[c];
        put_row(out, texts, widths, shown, nullptr);
    }
    for (size_t i = 0; i < count; i++) {
        std::string_view texts[column_count];
        for (int c = 0; c < static_cast<int>(column_count); c++)
            texts[c] = shown[c] ? cell(l, rows[i], c, &made) : std::string_view();
        const char *color = nullptr;
        const cli_entry *e = rows[i];
        if (style->color)
            color = e->overridden_by != cli_none || !e->enabled ? color_off : color_on;
        put_row(out, texts, widths, shown, color);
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
