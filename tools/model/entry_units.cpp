/* SPDX-License-Identifier: MIT */
#include "model/entry_units.h"
#include "model/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

/* The reasons of d that keep it from starting, joined by "; ". */
void no_reasons(const cli_decision *d, char *out, size_t size)
{
    size_t n = 0;
    out[0] = '\0';
    for (size_t i = 0; i < d->count && n < size; i++) {
        if (d->reasons[i].verdict != cli_starts_no)
            continue;
        const int w = snprintf(out + n, size - n, "%s%s", n ? "; " : "", d->reasons[i].text);
        if (w < 0)
            break;
        n += static_cast<size_t>(w);
    }
}

}

void cli_entry_unit_find(cli_manager *m, const cli_entries *l, const cli_entry *e, const cli_question *q,
                         cli_entry_unit *out)
{
    out->unit[0] = out->why[0] = '\0';
    out->asked = false;
    const cli_starter_set *set = &q->starters;
    size_t k = set->n;
    for (size_t i = 0; i < set->n; i++) {
        if (set->ids[i] == cli_systemd && (k == set->n || i == set->main))
            k = i;
    }
    cli_decision d;
    const bool decided = k < set->n && cli_entry_decision(l, e, k, &d);
    if (decided)
        cli_format(out->unit, sizeof out->unit, "%s", d.unit);
    char reasons[cli_reason_size * 2 - 96];
    reasons[0] = '\0';
    if (decided && !out->unit[0])
        no_reasons(&d, reasons, sizeof reasons);
    if (m && m->no_library) {
        if (reasons[0])
            cli_format(out->why, sizeof out->why, "no user manager can be asked (%s); its generator would make no "
                "unit of it: %s", m->why, reasons);
        else
            cli_format(out->why, sizeof out->why, "no user manager can be asked (%s)", m->why);
        return;
    }
    if (!m || !m->bus) {
        if (reasons[0])
            cli_format(out->why, sizeof out->why,
                "this session is not run by systemd's user manager, whose generator would make no unit of it "
                "either: %s",
                reasons);
        else
            cli_format(out->why, sizeof out->why, "this session is not run by systemd's user manager");
        return;
    }
    if (k == set->n) {
        const cli_session *s = &q->session;
        cli_format(out->why, sizeof out->why,
            "the session's entries are started by %s (%s), not through systemd's units", cli_starters[s->starter].program,
            s->why);
        return;
    }
    if (!out->unit[0]) {
        if (!reasons[0])
            cli_format(out->why, sizeof out->why, "systemd's generator makes no unit of it");
        else
            cli_format(out->why, sizeof out->why, "the generator makes no unit: %s", reasons);
        return;
    }
    cli_unit_state_get(m, out->unit, &out->state);
    if (!out->state.asked) {
        cli_format(out->why, sizeof out->why, "the manager did not say what %s is: %s", out->unit, out->state.error);
        return;
    }
    out->asked = true;
    if (!strcmp(out->state.load_state, "not-found"))
        cli_format(out->why, sizeof out->why,
            "the manager has no unit %s: its generator ran before the entry was there, or skipped it (the "
            "generator runs when the manager starts and at each daemon-reload)",
            out->unit);
}

void cli_entry_unit_words(const cli_entry_unit *u, char *out, size_t size)
{
    const cli_unit_state *s = &u->state;
    if (!u->asked)
        cli_format(out, size, "no unit");
    else if (!strcmp(s->load_state, "not-found"))
        cli_format(out, size, "not loaded");
    else if (!strcmp(s->load_state, "masked"))
        cli_format(out, size, "masked");
    else if (!strcmp(s->active_state, "failed") && s->result[0])
        cli_format(out, size, "failed (%s)", s->result);
    else
        cli_format(out, size, "%s (%s)", s->active_state, s->sub_state);
}
