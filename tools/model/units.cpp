/* SPDX-License-Identifier: MIT */
#include "model/units.h"
#include "model/format.h"
#include "model/starters.h"
#include "model/systemd_lib.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* libsystemd's functions, once loaded: every call below is made with a
 * manager open or the journal open, which had them first. */
const cli_systemd_lib *sd;

constexpr const char *manager_name = "org.freedesktop.systemd1";
constexpr const char *manager_path = "/org/freedesktop/systemd1";
constexpr const char *manager_iface = "org.freedesktop.systemd1.Manager";
constexpr const char *unit_iface = "org.freedesktop.systemd1.Unit";
constexpr const char *service_iface = "org.freedesktop.systemd1.Service";

/* How long a job is waited for at most: longer than the start timeout a
 * unit has unless it sets its own (90 s). */
constexpr uint64_t job_wait_usec = 300ull * 1000 * 1000;

// Frees the error when its scope ends. The destructor calls through sd, so neither this nor
// bus_message may be used before sd is set.
struct bus_error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~bus_error() { sd->bus_error_free(&e); }
};

// Holds the reference to a reply. Strings read from the message point into it, so they last only
// as long as this object does.
struct bus_message {
    sd_bus_message *m = nullptr;
    ~bus_message() { sd->bus_message_unref(m); }
};

/* What went wrong, from the error the manager sent or the errno. */
void error_text(const sd_bus_error *e, int r, char *out, size_t size)
{
    // The manager's own message says more than an errno, so it goes first. r is a negative errno,
    // as sd-bus returns it, hence the sign change.
    if (e && e->message)
        cli_format(out, size, "%s", e->message);
    else
        cli_format(out, size, "%s", strerror(-r));
}

/* A D-Bus address's value: bytes outside [-0-9A-Za-z_/.\*] as %XX. */
void address_escape(const char *s, char *out, size_t size)
{
    size_t n = 0;
    // Each turn needs room for three characters and the final NUL, which n + 4 < size ensures; a
    // longer value is cut between characters, never within an escape. A space, for one, becomes
    // "%20".
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p && n + 4 < size; p++) {
        const unsigned char c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || strchr("-_/.\\*", c)) {
            out[n++] = static_cast<char>(c);
        } else {
            cli_format(out + n, size - n, "%%%02x", c);
            n += 3;
        }
    }
    out[n] = '\0';
}

/* The private socket of the user manager, as systemctl --user takes it. */
int open_private(cli_manager *m, const char *socket)
{
    char escaped[sizeof m->address];
    address_escape(socket, escaped, sizeof escaped);
    // The 16 bytes more hold the "unix:path=" prefix, so an escaped path that filled its own
    // buffer still fits.
    char address[sizeof m->address + 16];
    cli_format(address, sizeof address, "unix:path=%s", escaped);
    sd_bus *bus = nullptr;
    int r = sd->bus_new(&bus);
    if (r >= 0)
        r = sd->bus_set_address(bus, address);
    if (r >= 0)
        r = sd->bus_start(bus);
    // bus is still null when bus_new itself failed, which sd_bus_unref accepts. m is left as it
    // was, so the caller can go on to try the user bus.
    if (r < 0) {
        sd->bus_unref(bus);
        return r;
    }
    m->bus = bus;
    // The path is kept as it is on disk, not in its escaped form.
    cli_format(m->address, sizeof m->address, "%s", socket);
    return 0;
}

// Reads one string property into out, which is emptied on failure, so that a caller may ignore the
// return value and still have a valid string.
int get_string(sd_bus *bus, const char *path, const char *iface, const char *name, char *out, size_t size)
{
    bus_error e;
    char *s = nullptr;
    int r = sd->bus_get_property_string(bus, manager_name, path, iface, name, &e.e, &s);
    if (r < 0) {
        out[0] = '\0';
        return r;
    }
    cli_format(out, size, "%s", s);
    // The library allocates the string for its caller, who has to free it.
    free(s);
    return 0;
}

// Reads one property of fixed size. T must have the size of the D-Bus type named by type, as the
// library writes through a plain pointer: 't' needs a uint64_t, 'u' a uint32_t, 'i' an int32_t.
template <typename T>
int get_trivial(sd_bus *bus, const char *path, const char *iface, const char *name, char type, T *out)
{
    bus_error e;
    T v{};
    int r = sd->bus_get_property_trivial(bus, manager_name, path, iface, name, &e.e, type, &v);
    // Written only on success, so a property that can't be read leaves the caller's default in
    // place.
    if (r >= 0)
        *out = v;
    return r;
}

/* A job of the manager's, waited for: its path, and its result when the
 * manager has said it. */
struct job_wait {
    // Empty until the manager has answered the request for the job; on_job_removed matches nothing
    // while it is.
    char path[512];
    char result[64];
    bool done;
    // Empty when the unit's object could not be had; its changes are then not followed.
    char unit_path[512];
    cli_unit_state seen; /* what the unit's changes said; asked once any came */
};

// Called by bus_process for each JobRemoved signal, which carries the job's id, its path, the unit
// and the result. It returns 0 in each case, so that the message goes on to other handlers.
int on_job_removed(sd_bus_message *msg, void *data, sd_bus_error *)
{
    job_wait *w = static_cast<job_wait *>(data);
    uint32_t id = 0;
    const char *path = nullptr, *unit = nullptr, *result = nullptr;
    if (sd->bus_message_read(msg, "uoss", &id, &path, &unit, &result) < 0)
        return 0;
    // The signal comes for other jobs of the manager too; the path picks out the one waited for.
    if (w->path[0] && !strcmp(path, w->path)) {
        cli_format(w->result, sizeof w->result, "%s", result);
        w->done = true;
    }
    return 0;
}

/* Takes the value of a property change, where it is one of those kept. */
void take_change(job_wait *w, sd_bus_message *msg, const char *name, const char *contents)
{
    // Each branch reads the variant only when its name and the type of its contents both match.
    // What no branch has read is skipped at the end, because the caller can't leave the dictionary
    // entry before its value is consumed.
    cli_unit_state *s = &w->seen;
    char *word = nullptr;
    size_t word_size = 0;
    if (!strcmp(name, "ActiveState"))
        word = s->active_state, word_size = sizeof s->active_state;
    else if (!strcmp(name, "SubState"))
        word = s->sub_state, word_size = sizeof s->sub_state;
    else if (!strcmp(name, "Result"))
        word = s->result, word_size = sizeof s->result;
    if (word && !strcmp(contents, "s")) {
        const char *v = nullptr;
        if (sd->bus_message_read(msg, "v", "s", &v) >= 0 && v) {
            cli_format(word, word_size, "%s", v);
            // Marks that a state, a result or an exit was heard. The PID and the timestamps below
            // are kept without setting it, so that they alone do not make cli_unit_job use what
            // was seen.
            s->asked = true;
            return;
        }
    }
    if (!strcmp(contents, "i") && (!strcmp(name, "ExecMainCode") || !strcmp(name, "ExecMainStatus"))) {
        int32_t v = 0;
        if (sd->bus_message_read(msg, "v", "i", &v) >= 0) {
            (!strcmp(name, "ExecMainCode") ? s->exec_main_code : s->exec_main_status) = v;
            s->asked = true;
            return;
        }
    }
    if (!strcmp(contents, "u") && !strcmp(name, "ExecMainPID")) {
        uint32_t v = 0;
        if (sd->bus_message_read(msg, "v", "u", &v) >= 0) {
            s->exec_main_pid = v;
            return;
        }
    }
    if (!strcmp(contents, "t") && (!strcmp(name, "ExecMainExitTimestamp") || !strcmp(name, "InactiveEnterTimestamp"))) {
        uint64_t v = 0;
        if (sd->bus_message_read(msg, "v", "t", &v) >= 0) {
            (!strcmp(name, "InactiveEnterTimestamp") ? s->inactive_enter : s->exec_main_exit) = v;
            return;
        }
    }
    (void)sd->bus_message_skip(msg, "v");
}

// Walks the dictionary of changed properties in a PropertiesChanged signal. The interface name is
// read only to get past it: the changes of the Unit and the Service interface both land in the one
// w->seen. Later signals overwrite earlier values, so it ends with the last word on each property.
int on_properties_changed(sd_bus_message *msg, void *data, sd_bus_error *)
{
    job_wait *w = static_cast<job_wait *>(data);
    const char *iface = nullptr;
    if (sd->bus_message_read(msg, "s", &iface) < 0 || sd->bus_message_enter_container(msg, 'a', "{sv}") < 0)
        return 0;
    while (sd->bus_message_enter_container(msg, 'e', "sv") > 0) {
        const char *name = nullptr, *contents = nullptr;
        char type = 0;
        // For a variant, contents is the signature of what it holds, such as "s" or "t";
        // take_change chooses by it before reading anything.
        if (sd->bus_message_read(msg, "s", &name) < 0 || sd->bus_message_peek_type(msg, &type, &contents) < 0 ||
            type != 'v' || !contents)
            return 0;
        take_change(w, msg, name, contents);
        if (sd->bus_message_exit_container(msg) < 0)
            return 0;
    }
    return 0;
}

// The monotonic clock, so that setting the system's time neither shortens nor stretches a wait. 2
// s and 500000000 ns give 2500000.
uint64_t now_usec()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}

// Tries the manager's private socket first, then the user's bus. It also sets the sd that the
// other functions call through, so it must have succeeded before a manager is passed to them. On
// failure m->bus stays null and m->why tells the reason.
bool cli_manager_open(cli_manager *m)
{
    m->bus = nullptr;
    m->address[0] = m->why[0] = '\0';
    m->no_library = false;
    sd = cli_systemd_load(m->why, sizeof m->why);
    if (!sd) {
        m->no_library = true;
        return false;
    }
    char run[256], socket[320];
    cli_runtime_dir(run, sizeof run);
    cli_format(socket, sizeof socket, "%s/systemd/private", run);
    struct stat st;
    // Stays 0 when there is no socket and goes negative when there is one that failed; the choice
    // of message at the end rests on that difference.
    int r_private = 0;
    if (stat(socket, &st) == 0 && S_ISSOCK(st.st_mode)) {
        r_private = open_private(m, socket);
        if (r_private >= 0)
            return true;
    }
    sd_bus *bus = nullptr;
    const int r = sd->bus_open_user(&bus);
    if (r >= 0) {
        /* A user bus with no manager on it is no manager: ask it. */
        bus_error e;
        bus_message reply;
        // The call is addressed to the manager's name, so it fails when the bus is there but
        // nobody answers under that name.
        if (sd->bus_call_method(bus, manager_name, manager_path, "org.freedesktop.DBus.Peer", "Ping", &e.e,
                               &reply.m, "") >= 0) {
            m->bus = bus;
            cli_format(m->address, sizeof m->address, "the user's bus");
            return true;
        }
        sd->bus_unref(bus);
    }
    // A socket that is there but failed is the more telling reason, so it is reported even when
    // the user bus failed as well.
    if (r_private < 0)
        cli_format(m->why, sizeof m->why, "its socket %s does not answer (%s)", socket, strerror(-r_private));
    else
        cli_format(m->why, sizeof m->why, "no socket %s, %s", socket, r < 0 ? "and no user bus" : "and none on the user bus");
    return false;
}

void cli_manager_close(cli_manager *m)
{
    // Sends what is still queued before it closes. With the pointer cleared after, a second close
    // does nothing, and neither does one after a failed open.
    if (m->bus)
        sd->bus_flush_close_unref(m->bus);
    m->bus = nullptr;
}

void cli_unit_state_get(cli_manager *m, const char *unit, cli_unit_state *out)
{
    // Zero and "" stand for what was not learnt, since most reads below ignore their errors. Zero
    // tasks is a possible count, so tasks has UINT32_MAX for unknown instead.
    memset(out, 0, sizeof *out);
    out->tasks = UINT32_MAX;
    bus_error e;
    bus_message reply;
    // LoadUnit and not GetUnit: it gives an object for a unit that is not in memory too, and
    // LoadState then tells whether there is anything behind the name.
    int r = sd->bus_call_method(m->bus, manager_name, manager_path, manager_iface, "LoadUnit", &e.e, &reply.m, "s",
                               unit);
    const char *path = nullptr;
    if (r >= 0)
        r = sd->bus_message_read(reply.m, "o", &path);
    // When the call succeeded but its reply could not be read, e holds no message and the text
    // comes from r.
    if (r < 0) {
        error_text(&e.e, r, out->error, sizeof out->error);
        return;
    }
    sd_bus *bus = m->bus;
    // The one property that must be readable: without it the function gives up with an error, and
    // asked stays false.
    r = get_string(bus, path, unit_iface, "LoadState", out->load_state, sizeof out->load_state);
    if (r < 0) {
        cli_format(out->error, sizeof out->error, "%s", strerror(-r));
        return;
    }
    out->asked = true;
    (void)get_string(bus, path, unit_iface, "ActiveState", out->active_state, sizeof out->active_state);
    (void)get_string(bus, path, unit_iface, "SubState", out->sub_state, sizeof out->sub_state);
    (void)get_string(bus, path, unit_iface, "SourcePath", out->source, sizeof out->source);
    (void)get_trivial(bus, path, unit_iface, "ActiveEnterTimestamp", 't', &out->active_enter);
    (void)get_trivial(bus, path, unit_iface, "InactiveEnterTimestamp", 't', &out->inactive_enter);
    // A unit that is masked or not found has no service to ask about, so the service fields keep
    // their zeros and empty strings.
    if (strcmp(out->load_state, "loaded") != 0)
        return;
    (void)get_string(bus, path, service_iface, "Result", out->result, sizeof out->result);
    (void)get_string(bus, path, service_iface, "Type", out->type, sizeof out->type);
    (void)get_string(bus, path, service_iface, "ExitType", out->exit_type, sizeof out->exit_type);
    (void)get_trivial(bus, path, service_iface, "MainPID", 'u', &out->main_pid);
    (void)get_trivial(bus, path, service_iface, "ExecMainPID", 'u', &out->exec_main_pid);
    (void)get_trivial(bus, path, service_iface, "ExecMainCode", 'i', &out->exec_main_code);
    (void)get_trivial(bus, path, service_iface, "ExecMainStatus", 'i', &out->exec_main_status);
    (void)get_trivial(bus, path, service_iface, "ExecMainStartTimestamp", 't', &out->exec_main_start);
    (void)get_trivial(bus, path, service_iface, "ExecMainExitTimestamp", 't', &out->exec_main_exit);
    (void)get_trivial(bus, path, service_iface, "TimeoutStartUSec", 't', &out->timeout_start);
    uint64_t tasks = UINT64_MAX;
    // UINT64_MAX is the manager's value for no count. A larger count than fits is held to
    // UINT32_MAX - 1, so that it can't be taken for the unknown mark: 12 stays 12, and 5000000000
    // becomes 4294967294.
    if (get_trivial(bus, path, service_iface, "TasksCurrent", 't', &tasks) >= 0 && tasks != UINT64_MAX)
        out->tasks = tasks > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(tasks);
}

bool cli_unit_exists(const cli_unit_state *s)
{
    // A masked unit counts as existing. One whose LoadState is anything else, such as "not-found",
    // does not, nor does one whose state could not be asked.
    return s->asked && (!strcmp(s->load_state, "loaded") || !strcmp(s->load_state, "masked"));
}

void cli_signal_name(int sig, char *out, size_t size)
{
    // Gives the name without its "SIG", "TERM" for SIGTERM, and null for a number with no such
    // name, a real-time signal for one; that is then shown as a number.
    const char *abbrev = sigabbrev_np(sig);
    if (abbrev)
        cli_format(out, size, "SIG%s", abbrev);
    else
        cli_format(out, size, "signal %d", sig);
}

void cli_unit_exit_text(const cli_unit_state *s, char *out, size_t size)
{
    char sig[32];
    out[0] = '\0';
    // Without a PID no main process was seen, and a code of 0 means that none has ended yet; both
    // leave the text empty.
    if (!s->exec_main_pid || !s->exec_main_code)
        return;
    // The code is one of waitid's CLD_ values and decides how the status reads: an exit status
    // after CLD_EXITED, a signal's number after the other two. CLD_KILLED with 9 gives "killed by
    // SIGKILL".
    switch (s->exec_main_code) {
    case CLD_EXITED:
        cli_format(out, size, "exited with status %d", s->exec_main_status);
        break;
    case CLD_KILLED:
        cli_signal_name(s->exec_main_status, sig, sizeof sig);
        cli_format(out, size, "killed by %s", sig);
        break;
    case CLD_DUMPED:
        cli_signal_name(s->exec_main_status, sig, sizeof sig);
        cli_format(out, size, "killed by %s, and dumped core", sig);
        break;
    default:
        cli_format(out, size, "ended (code %d, status %d)", s->exec_main_code, s->exec_main_status);
        break;
    }
}

// Turns the unit's Result into advice, helped by its Type and exit fields. out stays empty when
// the state was not asked, or when there is nothing to explain.
void cli_unit_hint(const cli_unit_state *s, const char *unit, char *out, size_t size)
{
    out[0] = '\0';
    if (!s->asked)
        return;
    const char *r = s->result;
    char sig[32];
    if (!strcmp(r, "timeout")) {
        char after[48] = "";
        // 0 is a time not learnt and UINT64_MAX is no limit, so neither is shown. Others are
        // rounded up to whole seconds: 90000000 gives 90, and 1500000 gives 2.
        if (s->timeout_start && s->timeout_start != UINT64_MAX)
            cli_format(after, sizeof after, " after %llu s",
                static_cast<unsigned long long>((s->timeout_start + 999999u) / 1000000u));
        // The Type tells what the manager was waiting for when the time ran out, and so which
        // advice fits. The prefix test for "notify" takes "notify-reload" as well.
        if (!strcmp(s->type, "forking"))
            cli_format(out, size,
                "its unit waits for the program to fork into the background and its first process to end "
                "(Type=forking), and %s was killed when its start timed out%s; a program that stays in the "
                "foreground needs Type=exec (systemctl --user edit %s)",
                unit, after, unit);
        else if (!strncmp(s->type, "notify", 6) || !strcmp(s->type, "dbus"))
            cli_format(out, size,
                "its unit waits for the program to say that it is ready (Type=%s), and %s was killed when its "
                "start timed out%s; a program that forks into the background, or never says so, keeps it "
                "waiting: give the unit Type=exec (systemctl --user edit %s)",
                s->type, unit, after, unit);
        else
            cli_format(out, size,
                "the program did not finish starting in time: a program that forks into the background and "
                "leaves its unit waiting is killed so, and %s was killed when its start timed out%s; run it so "
                "that it stays in the foreground (many programs take an option for that), or give the unit a "
                "Type= or TimeoutStartSec= of its own (systemctl --user edit %s)",
                unit, after, unit);
    } else if (!strcmp(r, "exit-code")) {
        cli_format(out, size,
            "the program exited with status %d: it failed; its log, or running its command in a terminal, "
            "tells why",
            s->exec_main_status);
    } else if (!strcmp(r, "signal") || !strcmp(r, "core-dump")) {
        // For both results the status is the signal's number, not an exit status.
        cli_signal_name(s->exec_main_status, sig, sizeof sig);
        cli_format(out, size, "the program was killed by %s%s", sig,
            !strcmp(r, "core-dump") ? " and dumped core: it crashed" : "");
    } else if (!strcmp(r, "exec-condition")) {
        cli_format(out, size, "the unit's ExecCondition= kept it from starting (for this desktop)");
    } else if (!strcmp(r, "resources")) {
        cli_format(out, size, "the manager could not set up the unit's resources (its log tells which)");
    } else if (!strcmp(r, "start-limit-hit")) {
        cli_format(out, size, "the unit was started too often in a short time: the manager refuses to start it now");
    } else if (r[0] && strcmp(r, "success") != 0) {
        // Any other failure is shown by the manager's own word. An empty result and "success" go
        // on to the last test.
        cli_format(out, size, "the unit failed: %s", r);
    } else if (!strcmp(s->active_state, "active") && !s->main_pid && s->exec_main_code == CLD_EXITED &&
               !strcmp(s->exit_type, "cgroup")) {
        // Reached with no failure: the unit is active, has no main process now, and its last one
        // exited by itself. ExitType=cgroup is what keeps such a unit active for the processes
        // left.
        cli_format(out, size,
            "its program went into the background: the main process (PID %u) has ended, and the unit stays "
            "active while the processes it left in its control group last",
            s->exec_main_pid);
    }
}

void cli_unit_time(uint64_t usec, char *out, size_t size)
{
    const time_t t = static_cast<time_t>(usec / 1000000u);
    struct tm tm;
    // The order matters: strftime runs only once tm is filled. A time of 0 (never happened), one
    // that can't be converted and one that does not fit in out all give "-". Fractions of a second
    // are dropped.
    if (!usec || !localtime_r(&t, &tm) || !strftime(out, size, "%Y-%m-%d %H:%M:%S %Z", &tm))
        cli_format(out, size, "-");
}

// Starts or stops the unit and waits for the job to end, then for settle_usec more, and fills
// after with the state found. It returns true only for the job result "done". result gets the
// job's result, or what went wrong when no end was seen; after is then all zero.
bool cli_unit_job(cli_manager *m, const char *unit, bool start, uint64_t settle_usec, cli_unit_state *after,
                  char *result, size_t size)
{
    sd_bus *bus = m->bus;
    memset(after, 0, sizeof *after);
    job_wait w = {};
    /* The unit's object, whose changes are followed: a unit that ends well
     * is unloaded at once, and what it was is then known from them alone. */
    {
        // A failure here is not fatal: unit_path stays empty, the job is still run, and only the
        // changes of the unit go unseen.
        bus_error e;
        bus_message reply;
        const char *path = nullptr;
        if (sd->bus_call_method(bus, manager_name, manager_path, manager_iface, "LoadUnit", &e.e, &reply.m, "s",
                               unit) >= 0 &&
            sd->bus_message_read(reply.m, "o", &path) >= 0)
            cli_format(w.unit_path, sizeof w.unit_path, "%s", path);
    }
    /* The signals are asked for first, so that a job done at once is not
     * missed. On the private socket every signal comes anyway. */
    sd_bus_slot *slot = nullptr, *changes = nullptr;
    // The handlers are given the address of w, which is on this stack, so both slots must be
    // released on each way out before w is gone.
    int r = sd->bus_match_signal(bus, &slot, manager_name, manager_path, manager_iface, "JobRemoved",
                                on_job_removed, &w);
    if (r >= 0 && w.unit_path[0])
        r = sd->bus_match_signal(bus, &changes, manager_name, w.unit_path, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", on_properties_changed, &w);
    if (r < 0) {
        cli_format(result, size, "the manager's signals can't be had: %s", strerror(-r));
        sd->bus_slot_unref(slot);
        return false;
    }
    {
        // On the user's bus the manager sends its signals only while some client has subscribed.
        // The answer is ignored, as the wait below has a limit in any case.
        bus_error e;
        bus_message reply;
        (void)sd->bus_call_method(bus, manager_name, manager_path, manager_iface, "Subscribe", &e.e, &reply.m, "");
    }
    bus_error e;
    bus_message reply;
    // With "replace", a queued job that conflicts with this one gives way to it. The reply is the
    // path of the new job.
    r = sd->bus_call_method(bus, manager_name, manager_path, manager_iface, start ? "StartUnit" : "StopUnit", &e.e,
                           &reply.m, "ss", unit, "replace");
    const char *path = nullptr;
    if (r >= 0)
        r = sd->bus_message_read(reply.m, "o", &path);
    if (r < 0) {
        error_text(&e.e, r, result, size);
        sd->bus_slot_unref(changes);
        sd->bus_slot_unref(slot);
        return false;
    }
    // Set before any handler can run: signals that came during the calls above are queued, and are
    // handed out only by bus_process below. So a job that ended before this line is still matched.
    cli_format(w.path, sizeof w.path, "%s", path);
    /* The job's end, then a moment more for the changes it brings (a
     * program that ends at once has often not yet ended when its start
     * job is done). */
    uint64_t until = now_usec() + job_wait_usec;
    bool settling = false;
    for (;;) {
        // Done once, when the job's end is first seen: the long limit is exchanged for the short
        // settling time. A job that ends after 2 s with settle_usec at 500000 makes the loop run
        // until about 2.5 s.
        if (w.done && !settling) {
            settling = true;
            until = now_usec() + settle_usec;
        }
        r = sd->bus_process(bus, nullptr);
        if (r < 0)
            break;
        // Something was handled and more may be queued, so it asks again at once; waiting is right
        // only when nothing was left to do.
        if (r > 0)
            continue;
        const uint64_t now = now_usec();
        if (now >= until) {
            // Running out of time is the normal end while settling, and a failure before it.
            r = settling ? 0 : -ETIMEDOUT;
            break;
        }
        // The wait is given as a length of time, not a moment. The test above ensures that it is
        // more than 0 and can't wrap round.
        r = sd->bus_wait(bus, until - now);
        if (r < 0)
            break;
    }
    sd->bus_slot_unref(changes);
    sd->bus_slot_unref(slot);
    // w.done decides, not r: if the connection broke while settling, the job's result is already
    // known and is still reported. When it is not done, r is negative and names the cause.
    if (!w.done) {
        cli_format(result, size, "the job was not seen to end: %s", strerror(-r));
        return false;
    }
    cli_format(result, size, "%s", w.result);
    cli_unit_state_get(m, unit, after);
    /* Unloaded since: what it was, as its last changes said. */
    const bool forgotten = !after->exec_main_pid && !after->active_enter && !after->inactive_enter;
    // A unit loaded afresh has neither a PID nor a time of activity, which is how a forgotten one
    // is told. Only the fields that the signals carried are replaced; the others, load_state among
    // them, stay as just read.
    if (forgotten && w.seen.asked) {
        cli_format(after->active_state, sizeof after->active_state, "%s", w.seen.active_state);
        cli_format(after->sub_state, sizeof after->sub_state, "%s", w.seen.sub_state);
        cli_format(after->result, sizeof after->result, "%s", w.seen.result);
        after->exec_main_pid = w.seen.exec_main_pid;
        after->exec_main_code = w.seen.exec_main_code;
        after->exec_main_status = w.seen.exec_main_status;
        after->exec_main_exit = w.seen.exec_main_exit;
        after->inactive_enter = w.seen.inactive_enter;
    }
    return !strcmp(w.result, "done");
}

// Hands at most `most` of the unit's newest journal entries to line, oldest first. It returns how
// many were handed over, or -1 with the reason in why. It needs no open manager, as it sets sd
// itself.
int cli_unit_log(const char *unit, int most, void (*line)(void *data, const char *text, size_t n, uint64_t usec),
                 void *data, char *why, size_t why_size)
{
    why[0] = '\0';
    char no_library[cli_manager_why_size];
    sd = cli_systemd_load(no_library, sizeof no_library);
    if (!sd) {
        cli_format(why, why_size, "the journal can't be read: %s", no_library);
        return -1;
    }
    sd_journal *j = nullptr;
    int r = sd->journal_open(&j, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_CURRENT_USER);
    if (r < 0) {
        cli_format(why, why_size, "the journal can't be opened: %s", strerror(-r));
        return -1;
    }
    uint64_t bytes = 0;
    // Opening succeeds even where there is no journal file to read, so the space used is what
    // tells an absent journal from a unit that wrote nothing.
    if (sd->journal_get_usage(j, &bytes) < 0 || bytes == 0) {
        cli_format(why, why_size, "no journal file can be read here");
        sd->journal_close(j);
        return -1;
    }
    /* What the unit's processes wrote, and what the manager said of it. */
    char match[600], uid[32];
    cli_format(uid, sizeof uid, "_UID=%u", static_cast<unsigned>(getuid()));
    cli_format(match, sizeof match, "_SYSTEMD_USER_UNIT=%s", unit);
    // Matches on different fields must all hold, and the disjunction starts an alternative:
    // (_SYSTEMD_USER_UNIT and _UID) or (USER_UNIT and _UID). The _UID is repeated on each side, so
    // that another user's unit of the same name is left out of both.
    r = sd->journal_add_match(j, match, 0);
    if (r >= 0)
        r = sd->journal_add_match(j, uid, 0);
    if (r >= 0)
        r = sd->journal_add_disjunction(j);
    cli_format(match, sizeof match, "USER_UNIT=%s", unit);
    if (r >= 0)
        r = sd->journal_add_match(j, match, 0);
    if (r >= 0)
        r = sd->journal_add_match(j, uid, 0);
    if (r >= 0)
        r = sd->journal_seek_tail(j);
    int n = 0;
    // Steps back from the end, counting the entries that match. With 20 asked for and 3 there, n
    // is 3.
    while (r >= 0 && n < most && sd->journal_previous(j) > 0)
        n++;
    /* At the oldest of them now: it, then the ones after it. */
    int given = 0;
    // The first turn takes the entry the walk back stopped at, so it does not move; moving would
    // lose the oldest. The bound n keeps out entries written since they were counted.
    for (int i = 0; r >= 0 && i < n && (i == 0 || sd->journal_next(j) > 0); i++) {
        const void *field = nullptr;
        size_t len = 0;
        // An entry with no MESSAGE is passed over and not counted, so the number returned can be
        // less than n.
        if (sd->journal_get_data(j, "MESSAGE", &field, &len) < 0)
            continue;
        uint64_t usec = 0;
        (void)sd->journal_get_realtime_usec(j, &usec);
        // The field comes with its name before it and without a final NUL: "MESSAGE=hello" is 13
        // bytes, of which 8 are skipped and 5 handed over.
        constexpr size_t skip = sizeof "MESSAGE=" - 1;
        if (len < skip)
            continue;
        // The text belongs to the journal and lasts only until its next read or move, so line must
        // copy what it wants to keep.
        line(data, static_cast<const char *>(field) + skip, len - skip, usec);
        given++;
    }
    sd->journal_close(j);
    // r is negative only when a match or the seek failed; neither loop ran then, so nothing was
    // handed over.
    if (r < 0) {
        cli_format(why, why_size, "the journal can't be read: %s", strerror(-r));
        return -1;
    }
    return given;
}
