/* SPDX-License-Identifier: MIT */
#include "options.h"

#include "commands.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns the command line into an invocation. parse sets the defaults, settles main help and
// version, finds the command and hands the words after it to parse_command, which matches each
// option against this table and then against the command's own list. Usage errors go through
// refuse, which leaves the message in inv->usage. The arguments are gathered in the caller's argv
// itself, so that array is rewritten and must outlive the invocation.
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

// Gives parse_usage, so a caller can format the message and return in one statement; a message
// longer than inv->usage is cut.
__attribute__((format(printf, 2, 3))) parse_status refuse(invocation *inv, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(inv->usage, sizeof inv->usage, fmt, ap);
    va_end(ap);
    return parse_usage;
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

/* The option that the argument a (a word beginning with '-') spells, and
 * in *value what follows its '=', if any. nullptr when none. */
const option_def *spelled(const char *a, const char **value)
{
    const option_def *found = nullptr;
    *value = nullptr;
    for (const auto &o : options) {
        // A short option must be the whole word: "-lq" is not split into two and ends up as an
        // unknown option.
        if (a[1] != '-') {
            if (o.short_name && a[1] == o.short_name && a[2] == '\0')
                found = &o;
            continue;
        }
        size_t n = strlen(o.long_name);
        if (strncmp(a + 2, o.long_name, n) != 0)
            continue;
        // The name must end here or at '=', so abbreviations don't match, and "--full=x" is
        // unknown because that option has no value. For "--json=pretty" n is 4, the '=' is a[6]
        // and the value starts at a + 7.
        if (a[2 + n] == '\0' || (a[2 + n] == '=' && o.value != no_value)) {
            found = &o;
            *value = a[2 + n] == '=' ? a + 3 + n : nullptr;
        }
    }
    return found;
}

/* The arguments after the command: a command's help anywhere before "--",
 * the options, the arguments into inv->args. */
parse_status parse_command(const command_def *c, int argc, char **argv, invocation *inv)
{
    // Help is looked for before any option is checked, so "--bogus --help" still gives the help.
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--"))
            break;
        if (is_help(argv[i]) && takes(c, opt_help))
            return parse_command_help;
    }
    bool options_done = false;
    for (int i = 0; i < argc; i++) {
        char *a = argv[i];
        // A lone "-" is an argument, as is every word after the first "--".
        if (options_done || a[0] != '-' || a[1] == '\0') {
            /* Never ahead of the word being read. */
            assert(inv->nargs <= i);
            // Overwrites only slots already read: with "--user a b", a goes to slot 0 when i is 1,
            // b to slot 1 when i is 2.
            inv->args[inv->nargs++] = a;
            continue;
        }
        if (!strcmp(a, "--")) {
            options_done = true;
            continue;
        }
        const char *value = nullptr;
        const option_def *found = spelled(a, &value);
        if (!found || !takes(c, found->id))
            return refuse(inv, "%s: unknown option '%s'", c->name, a);
        // A value comes only after '='; the next word is never taken, so "--color always" is
        // refused.
        if (found->value == required_value && !value)
            return refuse(inv, "%s: '%s' needs a value: --%s=%s", c->name, a, found->long_name, found->value_name);
        if (found->value == optional_value && value && strcmp(value, found->value_name))
            return refuse(inv, "%s: --%s takes no value but '%s', not '%s'", c->name, found->long_name,
                          found->value_name, value);
        if (found->id == opt_json && value)
            inv->json_pretty = true;
        // value can't be null here, as the check above refused a missing one. The last --color
        // wins.
        if (found->id == opt_color) {
            int k = 0;
            while (k < color_when_count && strcmp(value, color_choices[k]))
                k++;
            if (k == color_when_count)
                return refuse(inv, "%s: --color is auto, always or never, not '%s'", c->name, value);
            inv->color = static_cast<color_when>(k);
        }
        inv->flags |= found->id;
    }
    if (inv->nargs < c->min_args)
        return refuse(inv, "%s: no %s given", c->name, c->min_args && strstr(c->args, "ENTRY") ? "ENTRY" : "argument");
    // A negative max_args means no upper limit; the word named is the first one too many.
    if (c->max_args >= 0 && inv->nargs > c->max_args)
        return refuse(inv, "%s: unexpected argument '%s'", c->name, inv->args[c->max_args]);
    return parse_run;
}

}

// In the order of color_when, since parse_command casts the index found here to that type.
const char *const color_choices[color_when_count] = {"auto", "always", "never"};

const option_def *find_option(option_id id)
{
    for (const auto &o : options) {
        if (o.id == id)
            return &o;
    }
    assert(!"an option that the option table lacks");
    return nullptr;
}

parse_status parse(int argc, char **argv, invocation *inv)
{
    inv->cmd = nullptr;
    inv->flags = 0;
    inv->json_pretty = false;
    inv->color = color_auto;
    inv->args = argc >= 2 ? argv + 2 : nullptr;
    inv->nargs = 0;
    inv->usage[0] = '\0';
    if (argc < 2)
        return refuse(inv, "no command given");
    const char *name = argv[1];
    if (is_help(name))
        return parse_main_help;
    if (!strcmp(name, "--version") || !strcmp(name, "-V"))
        return parse_version;
    // Options belong after the command, so one placed before it is refused.
    if (name[0] == '-')
        return refuse(inv, "unknown option '%s'", name);
    inv->cmd = find_command(name);
    if (!inv->cmd)
        return refuse(inv, "unknown command '%s'", name);
    return parse_command(inv->cmd, argc - 2, argv + 2, inv);
}
