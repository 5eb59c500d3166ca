/* SPDX-License-Identifier: MIT */
/*
 * The starters: the programs that start a session's autostart entries at
 * login, each with the rules it applies kept as data (one row of
 * cli_starters), and the way the session's own is found.
 *
 * Every rule of a row is one of a few kinds (how booleans read, which
 * desktop names OnlyShowIn is held to, which Type starts, where the
 * [Desktop Entry] group must stand, what a user's file does to a system
 * file of its name) or a flag for a key that starter alone reads. The
 * rules are applied by one decision (starts.h) for every starter.
 */
#pragma once

#include "catalogue/dirs.h"
#include "util/buf.h"

#include <cstddef>
#include <string_view>

enum cli_starter_id : unsigned char {
    cli_generic,
    cli_systemd,
    cli_gnome,
    cli_plasma,
    cli_xfce,
    cli_lxqt,
    cli_starter_count,
};

/* How a starter reads a boolean (Hidden, X-systemd-skip,
 * X-GNOME-Autostart-enabled, ...). Blanks around the value are left out
 * by every one of them. */
enum cli_bool_reader : unsigned char {
    bools_library, /* true or false, or a number (non-zero true): the listing's reading of Hidden */
    bools_systemd, /* 1 yes y true t on, 0 no n false f off, in any case; anything else spoils the file */
    bools_glib,    /* true or 1, false or 0; anything else can't be read */
    bools_kconfig, /* false, no, off or 0 in any case is false, anything else true */
    bools_xfce,    /* true, on or yes in any case is true, anything else false */
    bools_qt,      /* empty, 0 or false in any case is false, anything else true */
};

/* The desktop names OnlyShowIn and NotShowIn are held to. */
enum cli_desktop_names : unsigned char {
    names_session,       /* XDG_CURRENT_DESKTOP, split at ':' */
    names_session_valid, /* the same, names with a character beside A-Z, a-z, 0-9, '_' and '-' left out */
    names_fixed,         /* the starter's own name, cli_starter::desktop */
    names_session_whole, /* the whole of XDG_CURRENT_DESKTOP as one name */
};

/* How OnlyShowIn and NotShowIn decide. */
enum cli_show_in : unsigned char {
    show_in_spec,         /* each name in order: in OnlyShowIn shows, in NotShowIn hides; none: shown unless OnlyShowIn */
    show_in_only_or_not,  /* an OnlyShowIn with an item must name it (NotShowIn then unread), else NotShowIn must not */
    show_in_only_and_not, /* an OnlyShowIn must name it, then NotShowIn must not */
};

/* What "OnlyShowIn=" (no name in it) does. */
enum cli_empty_only : unsigned char {
    empty_only_stops,  /* nothing is named, so nothing shows it */
    empty_only_absent, /* as if there were no OnlyShowIn line */
    empty_value_absent, /* the same when the value is empty; ";" names one empty name */
};

/* The Type that starts. */
enum cli_type_rule : unsigned char {
    type_application,          /* exactly Application */
    type_application_or_none,  /* exactly Application or Service, or none */
    type_application_any_case, /* Application in any case, or none */
    type_detected,             /* Application, Link or Directory; any other or none is Application when Exec has a command */
};

/* Where the [Desktop Entry] group must stand. Lines before any header
 * are in no group for every starter. */
enum cli_header_rule : unsigned char {
    header_anywhere,  /* under its header, wherever that stands */
    header_after_bom, /* the same, but a byte-order mark spoils the text's first line */
    header_first,     /* GLib's key file: the first group, only comments before it, every line a key,
                       * a header or a comment, no byte-order mark */
};

/* What a user's file of a system entry's name does to it. */
enum cli_merge : unsigned char {
    merge_whole_file, /* it is read in the system file's place */
    merge_if_loaded,  /* the same, when the starter loads it; one it refuses leaves the system file be */
    merge_key_by_key, /* its keys are read over the system file's, as one entry */
};

/* Keys and rules a starter reads beside the Desktop Entry Specification's. */
enum cli_rule : unsigned {
    rule_trims_values = 1u << 0,         /* blanks after a text value are left out */
    rule_first_wins = 1u << 1,           /* of two lines of a text key the first counts (of a boolean, the last) */
    rule_strict_file = 1u << 2,          /* a key line not UTF-8, a bad boolean or escape spoils the file */
    rule_localized_hidden = 1u << 3,     /* Hidden[LOCALE] under the locale */
    rule_config_dirs = 1u << 4,          /* only $XDG_CONFIG_DIRS/autostart beside the user's */
    rule_etc_xdg_too = 1u << 5,          /* and /etc/xdg/autostart whatever XDG_CONFIG_DIRS says */
    rule_spec_extras = 1u << 6,          /* the generic answers: X-GNOME-Autostart-enabled, conditions, UTF-8 */
    rule_gnome_switch = 1u << 7,         /* X-GNOME-Autostart-enabled, X-GNOME-HiddenUnderSystemd */
    rule_gnome_conditions = 1u << 8,     /* AutostartCondition, as gnome-session reads it */
    rule_gnome_phases = 1u << 9,         /* X-GNOME-Autostart-Phase names a phase */
    rule_generator = 1u << 10,           /* X-systemd-skip, phases by version, conditions' helpers, a unit */
    rule_kde_condition = 1u << 11,       /* X-KDE-autostart-condition settled from its rc file */
    rule_kde_phases = 1u << 12,          /* X-KDE-autostart-phase */
    rule_xfce_keys = 1u << 13,           /* X-XFCE-Autostart-Override, RunHook, at-spi-* */
    rule_lxqt_keys = 1u << 14,           /* X-OnlyShowIn, X-NotShowIn, X-LXQt-Need-Tray, X-LXQt-Module */
    rule_empty_try_exec_stops = 1u << 15, /* "TryExec=" keeps it from starting */
    rule_try_exec_first_word = 1u << 16, /* TryExec up to its first space */
};

struct cli_starter {
    const char *name;        /* as --starter names it */
    const char *program;     /* who starts the entries, in a sentence */
    cli_bool_reader bools;
    cli_desktop_names names;
    const char *desktop;     /* names_fixed: the name; else the one its session sets when none is, or nullptr */
    bool names_any_case;
    cli_show_in show_in;
    cli_empty_only empty_only;
    cli_type_rule type;
    cli_header_rule header;
    cli_merge merge;
    unsigned rules;          /* cli_rule flags */
};

extern const cli_starter cli_starters[cli_starter_count];

/* The starter --starter names, or cli_starter_count when none is. */
cli_starter_id cli_starter_named(std::string_view name);

/* The starters a command answers for: one, or every one (--starter all),
 * with the index of the one whose answer is the entry's own. */
struct cli_starter_set {
    cli_starter_id ids[cli_starter_count];
    size_t n;
    size_t main;
    bool all;
};

/* What is known of the session: its starter and why that one, whether a
 * systemd user manager runs, and what the starters need of it. */
constexpr size_t cli_session_why_size = 512;
struct cli_session {
    cli_starter_id starter;
    char why[cli_session_why_size];
    bool user_manager;       /* a systemd user manager runs: its private socket is there */
    bool generator;          /* systemd's XDG autostart generator is installed */
};

/* Finds the session's starter as a person would: the desktop (names, from
 * --desktop when given, else XDG_CURRENT_DESKTOP), whether the user's
 * systemd manager runs and has the generator, and, for Plasma, whether
 * it boots with systemd (startkderc). */
void cli_session_find(cli_session *s, const char *names, bool names_given);

/* Fills *set for --starter (nullptr: the session's own; "all": every
 * starter); false when it names none. */
bool cli_starter_set_init(cli_starter_set *set, const cli_session *s, const char *given);

/* The names --starter takes, for the help and a usage error: "generic,
 * systemd, ..., all". */
extern const char cli_starter_names[];

/* systemd's unit for an entry file: "app-" and the file name escaped as
 * the generator escapes it, ".desktop" taken off, "@autostart.service".
 * False when it does not fit in size bytes. */
bool cli_systemd_unit(std::string_view file, char *out, size_t size);

/* The version of systemd whose generator runs: BOLVI_SYSTEMD_VERSION when
 * set, else read from the generator (the systemd library it is linked
 * with); 0 when it can't be told. */
unsigned cli_systemd_version();

/* Whether path names an existing file of any kind. */
bool cli_path_exists(const char *path);

/* Reads the regular file at path (at most a megabyte) into out, replacing
 * what it held; false when it can't be read. */
bool cli_read_small_file(const char *path, zu_buf *out);

/* The user's runtime directory, as the manager's clients find it:
 * XDG_RUNTIME_DIR when absolute, else /run/user/UID. */
void cli_runtime_dir(char *out, size_t size);
