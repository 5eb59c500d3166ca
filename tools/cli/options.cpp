/* SPDX-License-Identifier: MIT */
#include "cli/options.h"

#include "cli/commands.h"
#include "cli/nearest.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

/* Indexed by json_form, less one: the plain option gives the records. */
constexpr const char *json_choices[] = {"pretty", "library", nullptr};
constexpr const char *color_choice_list[] = {"auto", "always", "never", nullptr};
static_assert(sizeof color_choice_list / sizeof *color_choice_list == color_when_count + 1, "a choice for each");
static_assert(sizeof json_choices / sizeof *json_choices == json_library + 1, "a choice for each form");
/* The message of a wrong --json value names its two choices. */
static_assert(json_library == 2, "two choices");

constexpr option_def options[] = {
    {opt_help, 'h', "help", no_value, nullptr, nullptr},
    {opt_quiet, 'q', "quiet", no_value, nullptr, nullptr},
    {opt_json, 0, "json", optional_value, "FORM", json_choices},
    {opt_full, 'l', "full", no_value, nullptr, nullptr},
    {opt_no_legend, 0, "no-legend", no_value, nullptr, nullptr},
    {opt_enabled, 0, "enabled", no_value, nullptr, nullptr},
    {opt_disabled, 0, "disabled", no_value, nullptr, nullptr},
    {opt_user, 0, "user", no_value, nullptr, nullptr},
    {opt_system, 0, "system", no_value, nullptr, nullptr},
    {opt_color, 0, "color", required_value, "WHEN", color_choice_list},
    {opt_starts, 0, "starts", no_value, nullptr, nullptr},
    {opt_desktop, 0, "desktop", separate_value, "NAME", nullptr},
    {opt_name, 0, "name", separate_value, "NAME", nullptr},
    {opt_comment, 0, "comment", separate_value, "TEXT", nullptr},
    {opt_only_in, 0, "only-in", separate_value, "DESKTOP", nullptr},
    {opt_watch, 0, "watch", no_value, nullptr, nullptr},
    {opt_delay, 0, "delay", separate_value, "SECONDS", nullptr},
    {opt_not_in, 0, "not-in", separate_value, "DESKTOP", nullptr},
    {opt_override, 0, "override", no_value, nullptr, nullptr},
    {opt_starter, 0, "starter", separate_value, "NAME", nullptr},
    {opt_units, 0, "units", no_value, nullptr, nullptr},
    {opt_running, 0, "running", no_value, nullptr, nullptr},
};

/* The index of value among the option's choices; -1 when it is none. */
int choice_of(const option_def *o, const char *value)
{
    for (int k = 0; o->choices[k]; k++) {
        if (!strcmp(value, o->choices[k]))
            return k;
    }
    return -1;
}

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

/* The long option that the argument a (a word beginning with "--")
 * spells, and in *value what follows its '=', if any. nullptr when none. */
const option_def *spelled(const char *a, const char **value)
{
    *value = nullptr;
    for (const auto &o : options) {
        size_t n = strlen(o.long_name);
        if (strncmp(a + 2, o.long_name, n) != 0)
            continue;
        if (a[2 + n] == '\0' || (a[2 + n] == '=' && o.value != no_value)) {
            *value = a[2 + n] == '=' ? a + 3 + n : nullptr;
            return &o;
        }
    }
    return nullptr;
}

/* The option whose short name is ch; nullptr when none. */
const option_def *short_option(char ch)
{
    for (const auto &o : options) {
        if (o.short_name && o.short_name == ch)
            return &o;
    }
    return nullptr;
}

/* The long option of c nearest to `typed` (a name without its dashes),
 * or nullptr. */
const char *nearest_option(const command_def *c, std::string_view typed)
{
    const char *names[command_options_max];
    size_t n = 0;
    for (const auto &u : c->opts) {
        if (u.id)
            names[n++] = find_option(u.id)->long_name;
    }
    return cli_nearest(typed, names, n);
}

/* The usage error of an option that c does not take, `word` as typed and
 * `shown` the option in it: with the option of c it may be a slip for. */
parse_status refuse_option(const command_def *c, const char *word, const char *shown, invocation *inv)
{
    std::string_view typed(word + (word[1] == '-' ? 2 : 1));
    typed = typed.substr(0, typed.find('='));
    const char *near = nearest_option(c, typed);
    char where[usage_message_size / 2] = "", hint[64] = "";
    if (strcmp(word, shown) != 0)
        (void)snprintf(where, sizeof where, " in '%s'", word);
    if (near)
        (void)snprintf(hint, sizeof hint, "; did you mean '--%s'?", near);
    return refuse(inv, "%s: unknown option '%s'%s%s", c->name, shown, where, hint);
}

/* Takes the value of an option that has one of any text. */
parse_status take_value(const command_def *c, const option_def *o, const char *value, invocation *inv)
{
    switch (o->id) {
    case opt_desktop:
        inv->desktop = value;
        break;
    case opt_starter:
        inv->starter = value;
        break;
    case opt_name:
        inv->name = value;
        break;
    case opt_comment:
        inv->comment = value;
        break;
    case opt_delay:
        inv->delay = value;
        break;
    case opt_not_in:
        if (inv->n_not_in == only_in_max)
            return refuse(inv, "%s: at most %d --not-in", c->name, only_in_max);
        inv->not_in[inv->n_not_in++] = value;
        break;
    default:
        assert(o->id == opt_only_in);
        if (inv->n_only_in == only_in_max)
            return refuse(inv, "%s: at most %d --only-in", c->name, only_in_max);
        inv->only_in[inv->n_only_in++] = value;
        break;
    }
    return parse_run;
}

/* Takes one option of c, `word` as it was typed, with its value or
 * nullptr: a help, a value among the option's choices, a value of any
 * text, or none. */
parse_status take_option(const command_def *c, const option_def *found, const char *word, const char *value,
                         invocation *inv)
{
    if (found->id == opt_help)
        return parse_command_help;
    if (found->value == required_value && !value)
        return refuse(inv, "%s: '%s' needs a value: --%s=%s", c->name, word, found->long_name, found->value_name);
    if (found->value == optional_value && value && choice_of(found, value) < 0)
        return refuse(inv, "%s: --%s takes no value, or %s or %s, not '%s'", c->name, found->long_name,
                      found->choices[0], found->choices[1], value);
    if (found->id == opt_json)
        inv->json = value ? static_cast<json_form>(choice_of(found, value) + 1) : json_records;
    if (found->id == opt_color) {
        int k = choice_of(found, value);
        if (k < 0)
            return refuse(inv, "%s: --color is auto, always or never, not '%s'", c->name, value);
        inv->color = static_cast<color_when>(k);
    }
    if (found->value == separate_value) {
        parse_status st = take_value(c, found, value, inv);
        if (st != parse_run)
            return st;
    }
    inv->flags |= found->id;
    return parse_run;
}

/* The arguments after the command: a command's help anywhere before "--"
 * (for a command whose options come first, before its first argument), the
 * options, the arguments into inv->args. */
parse_status parse_command(const command_def *c, int argc, char **argv, invocation *inv)
{
    for (int i = 0; i < argc && !c->options_first; i++) {
        if (!strcmp(argv[i], "--"))
            break;
        if (is_help(argv[i]) && takes(c, opt_help))
            return parse_command_help;
    }
    bool options_done = false;
    for (int i = 0; i < argc; i++) {
        char *a = argv[i];
        if (options_done || a[0] != '-' || a[1] == '\0') {
            /* Never ahead of the word being read. */
            assert(inv->nargs <= i);
            inv->args[inv->nargs++] = a;
            options_done = options_done || c->options_first;
            continue;
        }
        if (!strcmp(a, "--")) {
            options_done = true;
            inv->dashdash = inv->nargs;
            continue;
        }
        if (a[1] == '-') {
            const char *value = nullptr;
            const option_def *found = spelled(a, &value);
            if (!found || !takes(c, found->id))
                return refuse_option(c, a, a, inv);
            if (found->value == separate_value && !value) {
                if (i + 1 == argc)
                    return refuse(inv, "%s: '%s' needs a value: --%s %s", c->name, a, found->long_name,
                                  found->value_name);
                value = argv[++i];
            }
            parse_status st = take_option(c, found, a, value, inv);
            if (st != parse_run)
                return st;
            continue;
        }
        /* Short options, alone or run together ("-lq"); one that takes a
         * value takes the rest of the word, else the next argument. */
        for (const char *p = a + 1; *p; p++) {
            const char shown[] = {'-', *p, '\0'};
            const option_def *found = short_option(*p);
            if (!found || !takes(c, found->id))
                return refuse_option(c, a, shown, inv);
            const char *value = nullptr;
            if (found->value == separate_value) {
                if (p[1])
                    value = p + 1;
                else if (i + 1 < argc)
                    value = argv[++i];
                else
                    return refuse(inv, "%s: '%s' needs a value: --%s %s", c->name, shown, found->long_name,
                                  found->value_name);
            }
            parse_status st = take_option(c, found, shown, value, inv);
            if (st != parse_run)
                return st;
            if (value)
                break;
        }
    }
    if (inv->nargs < c->min_args)
        return refuse(inv, "%s: no %s given", c->name,
                      strstr(c->args, "ENTRY") ? "ENTRY" : strstr(c->args, "COMMAND") ? "COMMAND" : "argument");
    if (c->max_args >= 0 && inv->nargs > c->max_args)
        return refuse(inv, "%s: unexpected argument '%s'", c->name, inv->args[c->max_args]);
    return parse_run;
}

}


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
    inv->json = json_records;
    inv->color = color_auto;
    inv->desktop = nullptr;
    inv->starter = nullptr;
    inv->name = nullptr;
    inv->comment = nullptr;
    inv->n_only_in = 0;
    inv->delay = nullptr;
    inv->n_not_in = 0;
    inv->dashdash = -1;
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
    if (name[0] == '-') {
        static constexpr const char *main_options[] = {"help", "version"};
        const char *near = name[1] == '-' ? cli_nearest(name + 2, main_options, 2) : nullptr;
        if (near)
            return refuse(inv, "unknown option '%s'; did you mean '--%s'?", name, near);
        return refuse(inv, "unknown option '%s'", name);
    }
    inv->cmd = find_command(name);
    if (!inv->cmd) {
        const char *near = cli_nearest_command(name);
        if (near)
            return refuse(inv, "unknown command '%s'; did you mean '%s'?", name, near);
        return refuse(inv, "unknown command '%s'", name);
    }
    return parse_command(inv->cmd, argc - 2, argv + 2, inv);
}
