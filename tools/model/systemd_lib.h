/* SPDX-License-Identifier: MIT */
/*
 * libsystemd, loaded when the tool first talks to the user manager or reads
 * the journal, and not before: most commands never do, and linking it would
 * make every start of the tool load it and the libraries it needs. Its
 * functions are taken into one table whose pointers have the types of the
 * library's own declarations, so that a call through them is checked as a
 * direct one is.
 */
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>

#include <cstddef>

/* Every function of libsystemd's the tool calls, without its "sd_". */
#define CLI_SYSTEMD_FUNCTIONS(X)                                                                                    \
    X(bus_new) X(bus_set_address) X(bus_start) X(bus_open_user) X(bus_unref) X(bus_flush_close_unref)              \
    X(bus_call_method) X(bus_get_property_string) X(bus_get_property_trivial) X(bus_match_signal)                  \
    X(bus_slot_unref) X(bus_process) X(bus_wait) X(bus_error_free) X(bus_message_unref) X(bus_message_read)        \
    X(bus_message_skip) X(bus_message_enter_container) X(bus_message_exit_container) X(bus_message_peek_type)      \
    X(journal_open) X(journal_close) X(journal_get_usage) X(journal_add_match) X(journal_add_disjunction)          \
    X(journal_seek_tail) X(journal_previous) X(journal_next) X(journal_get_data) X(journal_get_realtime_usec)

struct cli_systemd_lib {
#define CLI_SYSTEMD_MEMBER(name) decltype(&::sd_##name) name;
    CLI_SYSTEMD_FUNCTIONS(CLI_SYSTEMD_MEMBER)
#undef CLI_SYSTEMD_MEMBER
};

/* The name the library is loaded by: its soname, as systemd's own programs
 * load their optional libraries. */
constexpr const char *cli_systemd_soname = "libsystemd.so.0";

/* The table, libsystemd loaded on the first call and kept for the rest of
 * the process; nullptr when it can't be loaded or lacks a function, with
 * why ("libsystemd.so.0 can't be loaded: ...") in why, the same at every
 * call. */
const cli_systemd_lib *cli_systemd_load(char *why, size_t why_size);
