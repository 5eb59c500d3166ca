/* SPDX-License-Identifier: MIT */
#include "cli/unit_lines.h"

#include "cli/term_text.h"

#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// The padding lines up the values; "process:", with eight characters, still keeps one space after
// it.
void put_label(FILE *out, const char *indent, const char *label)
{
    fprintf(out, "%s%-9s", indent, label);
}

// Carried through the log reader's untyped data pointer, so that successive calls of put_log_line
// share it.
struct log_out {
    FILE *out;
    const char *indent;
    bool any; /* the label is written */
};

void put_log_line(void *data, const char *text, size_t n, uint64_t usec)
{
    log_out *o = static_cast<log_out *>(data);
    // The heading waits for the first line, so a log without lines leaves put_unit_log free to
    // write its own label.
    if (!o->any)
        fprintf(o->out, "%slog:\n", o->indent);
    o->any = true;
    char when[64] = "";
    const time_t t = static_cast<time_t>(usec / 1000000u);
    struct tm tm;
    // A time of 0 leaves the stamp empty; otherwise it is local time, with the fraction of a
    // second dropped.
    if (usec && localtime_r(&t, &tm))
        (void)strftime(when, sizeof when, "%b %d %H:%M:%S ", &tm);
    std::string_view line(text, n);
    // Line ends left here would be shown as '?' by cli_put_text.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    fprintf(o->out, "%s  %s", o->indent, when);
    cli_put_text(o->out, line);
    fputc('\n', o->out);
}

}

void put_unit_lines(FILE *out, const cli_entry_unit *u, const char *indent)
{
    if (u->why[0]) {
        put_label(out, indent, "why:");
        cli_put_text(out, u->why);
        fputc('\n', out);
    }
    // The reason above may stand alone: without an asked state, or for a unit not found, nothing
    // more is written.
    if (!u->asked || !strcmp(u->state.load_state, "not-found"))
        return;
    const cli_unit_state *s = &u->state;
    char words[128], when[64];
    cli_entry_unit_words(u, words, sizeof words);
    put_label(out, indent, "active:");
    cli_put_text(out, words);
    // Reloading and deactivating units count from when they became active; other states, failed
    // among them, from when they became inactive.
    const bool active = !strcmp(s->active_state, "active") || !strcmp(s->active_state, "reloading") ||
                        !strcmp(s->active_state, "deactivating");
    const uint64_t since = active ? s->active_enter : s->inactive_enter;
    if (since) {
        cli_unit_time(since, when, sizeof when);
        fputs(" since ", out);
        cli_put_text(out, when);
    }
    fputc('\n', out);
    // A running main process takes precedence over the record of one that ended. With only
    // exec_main_pid 812 and no exit text, the line reads "812, ended".
    if (s->main_pid || s->exec_main_pid) {
        put_label(out, indent, "process:");
        char ended[96];
        cli_unit_exit_text(s, ended, sizeof ended);
        if (s->main_pid) {
            fprintf(out, "%u (main)", s->main_pid);
        } else {
            fprintf(out, "%u, %s", s->exec_main_pid, ended[0] ? ended : "ended");
            if (s->exec_main_exit) {
                cli_unit_time(s->exec_main_exit, when, sizeof when);
                fputs(" at ", out);
                cli_put_text(out, when);
            }
        }
        // Tells why a unit is active though its main process is gone. UINT32_MAX is passed over
        // like 0, not printed as a count.
        if (active && !s->main_pid && s->tasks != UINT32_MAX && s->tasks)
            fprintf(out, "; its control group still holds %u task%s", s->tasks, s->tasks == 1 ? "" : "s");
        fputc('\n', out);
    }
    char hint[cli_state_text_size * 2];
    cli_unit_hint(s, u->unit, hint, sizeof hint);
    if (hint[0]) {
        put_label(out, indent, "hint:");
        cli_put_text(out, hint);
        fputc('\n', out);
    }
}

void put_unit_log(FILE *out, const char *unit, const char *indent)
{
    log_out o = {out, indent, false};
    char why[256];
    const int n = cli_unit_log(unit, unit_log_lines, put_log_line, &o, why, sizeof why);
    // With lines found, put_log_line has already written heading and lines. A negative result
    // shows the reason in why, zero the fixed text.
    if (n > 0)
        return;
    put_label(out, indent, "log:");
    cli_put_text(out, n < 0 ? why : "no lines of it in the journals this user can read");
    fputc('\n', out);
}
