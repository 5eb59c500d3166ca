/* SPDX-License-Identifier: MIT */
/*
 * bolvi - list the programs that start at graphical login, and switch them
 * on and off, from a terminal.
 *
 * The tool is a host like any other: it uses only the public header and the
 * shared library. The listing's JSON text is parsed with yyjson; entries are
 * named on the command line by their id or by their name.
 *
 * Exit status: 0 when everything asked for was done, 1 when something failed
 * (each failure has its own line on standard error), 2 for a usage error.
 */
#include <bolvi.h>

#include <yyjson.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char id_prefix[] = "xdg:";
constexpr const char ellipsis[] = "\xe2\x80\xa6"; /* U+2026 */

/* Text for a terminal that has no size of its own and no COLUMNS. */
constexpr size_t default_columns = 80;
constexpr size_t column_gap = 2;

const char usage_text[] =
    "Usage: bolvi list [--json]\n"
    "       bolvi enable ENTRY...\n"
    "       bolvi disable ENTRY...\n"
    "       bolvi [COMMAND] --help\n"
    "       bolvi --version\n";

const char help_text[] =
    "See and switch the programs that start at graphical login (XDG autostart).\n"
    "\n"
    "Commands:\n"
    "  list [--json]      show every autostart entry: state, name, command, id\n"
    "  enable ENTRY...    switch entries on\n"
    "  disable ENTRY...   switch entries off\n"
    "\n"
    "ENTRY is an id from 'bolvi list' (xdg:...) or an entry's name.\n"
    "\n"
    "Options:\n"
    "  -h, --help         show this help, or a command's help after the command\n"
    "      --version      show the version\n"
    "\n"
    "Exit status: 0 when all went well, 1 when anything failed, 2 for a usage error.\n";

const char list_help[] =
    "Usage: bolvi list [--json]\n"
    "\n"
    "Shows every autostart entry, one line each, under the header\n"
    "STATE  NAME  COMMAND  ID. STATE is \"on\" or \"off\". On a terminal, long\n"
    "commands are shortened with an ellipsis to fit its width.\n"
    "\n"
    "  --json    print the library's JSON listing as it is, then a line feed\n";

const char enable_help[] =
    "Usage: bolvi enable ENTRY...\n"
    "\n"
    "Switches each ENTRY on. ENTRY is an id from 'bolvi list' (xdg:...) or an\n"
    "entry's name; a name that several entries share is refused, with their ids.\n"
    "Every ENTRY is tried; each failure is reported on its own line.\n"
    "Entries in the system directories need write access to their files.\n"
    "\n"
    "  --        treat every following argument as an ENTRY\n";

const char disable_help[] =
    "Usage: bolvi disable ENTRY...\n"
    "\n"
    "Switches each ENTRY off. ENTRY is an id from 'bolvi list' (xdg:...) or an\n"
    "entry's name; a name that several entries share is refused, with their ids.\n"
    "Every ENTRY is tried; each failure is reported on its own line.\n"
    "Entries in the system directories need write access to their files.\n"
    "\n"
    "  --        treat every following argument as an ENTRY\n";

/* One entry of the listing; the texts live in the parsed document. */
struct entry {
    std::string_view id;
    std::string_view name;
    std::string_view command;
    bool enabled;
};

struct listing {
    yyjson_doc *doc;
    entry *entries; /* malloc'ed, count of them */
    size_t count;
};

void listing_free(listing *l)
{
    free(l->entries);
    yyjson_doc_free(l->doc);
    l->entries = nullptr;
    l->doc = nullptr;
    l->count = 0;
}

std::string_view member_text(yyjson_val *obj, const char *key)
{
    yyjson_val *v = yyjson_obj_get(obj, key);
    const char *s = yyjson_get_str(v);
    return s ? std::string_view(s, yyjson_get_len(v)) : std::string_view();
}

/* Parses the library's listing text. On failure says why and returns 0;
 * the listing is then empty. */
int listing_parse(listing *l, const char *text)
{
    l->doc = nullptr;
    l->entries = nullptr;
    l->count = 0;
    l->doc = yyjson_read(text, strlen(text), 0);
    yyjson_val *root = yyjson_doc_get_root(l->doc);
    if (!yyjson_is_arr(root)) {
        fprintf(stderr, "bolvi: the library's listing is not a JSON array\n");
        listing_free(l);
        return 0;
    }
    size_t n = yyjson_arr_size(root);
    if (n) {
        l->entries = static_cast<entry *>(malloc(n * sizeof(entry)));
        if (!l->entries) {
            fprintf(stderr, "bolvi: out of memory\n");
            listing_free(l);
            return 0;
        }
    }
    size_t idx, max;
    yyjson_val *obj;
    yyjson_arr_foreach(root, idx, max, obj) {
        entry *e = &l->entries[l->count++];
        e->id = member_text(obj, "id");
        e->name = member_text(obj, "name");
        e->command = member_text(obj, "command");
        e->enabled = !yyjson_is_false(yyjson_obj_get(obj, "enabled"));
    }
    return 1;
}

/* Asks the library for the listing. On failure says why and returns 0. */
int listing_load(listing *l)
{
    l->doc = nullptr;
    l->entries = nullptr;
    l->count = 0;
    char *text = bolvi_list();
    if (!text) {
        fprintf(stderr, "bolvi: cannot list the entries: %s\n", bolvi_last_error());
        return 0;
    }
    int ok = listing_parse(l, text);
    bolvi_free_string(text);
    return ok;
}

/* ---- the table ---- */

/* Length of the UTF-8 sequence led by byte b (1 for stray bytes). The
 * listing's text is valid UTF-8: the parser checked it. */
size_t utf8_len(unsigned char b)
{
    if (b >= 0xf0)
        return 4;
    if (b >= 0xe0)
        return 3;
    if (b >= 0xc0)
        return 2;
    return 1;
}

/* Display width of a text, counted in characters (code points). */
size_t text_width(std::string_view s)
{
    size_t w = 0;
    for (size_t i = 0; i < s.size(); i += utf8_len(static_cast<unsigned char>(s[i])))
        w++;
    return w;
}

/* A character that would act on the terminal rather than show: C0 and C1
 * controls and DEL. */
bool is_control(std::string_view s, size_t i, size_t len)
{
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (len == 1)
        return b < 0x20 || b == 0x7f;
    return len == 2 && b == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
}

/* Writes a cell of `width` characters: the text, cut to width - 1
 * characters and an ellipsis when longer, control characters shown as '?',
 * then spaces up to width unless `last`. */
void put_cell(std::string_view s, size_t width, bool last)
{
    size_t w = text_width(s);
    size_t keep = w <= width ? w : (width ? width - 1 : 0);
    size_t i = 0;
    for (size_t shown = 0; shown < keep; shown++) {
        size_t len = utf8_len(static_cast<unsigned char>(s[i]));
        if (i + len > s.size())
            len = s.size() - i;
        if (is_control(s, i, len))
            fputc('?', stdout);
        else
            fwrite(s.data() + i, 1, len, stdout);
        i += len;
    }
    if (keep < w) {
        fputs(ellipsis, stdout);
        keep++;
    }
    if (last)
        return;
    for (; keep < width + column_gap; keep++)
        fputc(' ', stdout);
}

/* Width of the terminal on standard output: its own idea, else COLUMNS,
 * else 80. */
size_t terminal_columns()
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

constexpr std::string_view head_state = "STATE";
constexpr std::string_view head_name = "NAME";
constexpr std::string_view head_command = "COMMAND";
constexpr std::string_view head_id = "ID";

void print_table(const listing *l, bool fit, size_t columns)
{
    size_t state_w = head_state.size();
    size_t name_w = head_name.size(), command_w = head_command.size(), id_w = head_id.size();
    for (size_t i = 0; i < l->count; i++) {
        const entry *e = &l->entries[i];
        size_t w = text_width(e->name);
        if (w > name_w)
            name_w = w;
        w = text_width(e->command);
        if (w > command_w)
            command_w = w;
        w = text_width(e->id);
        if (w > id_w)
            id_w = w;
    }
    if (fit) {
        /* Only the command gives way, and never below its header. */
        size_t others = state_w + name_w + id_w + 3 * column_gap;
        if (others + command_w > columns) {
            size_t room = columns > others ? columns - others : 0;
            command_w = room > head_command.size() ? room : head_command.size();
        }
    }
    put_cell(head_state, state_w, false);
    put_cell(head_name, name_w, false);
    put_cell(head_command, command_w, false);
    put_cell(head_id, id_w, true);
    fputc('\n', stdout);
    for (size_t i = 0; i < l->count; i++) {
        const entry *e = &l->entries[i];
        put_cell(e->enabled ? "on" : "off", state_w, false);
        put_cell(e->name, name_w, false);
        put_cell(e->command, command_w, false);
        put_cell(e->id, id_w, true);
        fputc('\n', stdout);
    }
}

/* ---- commands ---- */

__attribute__((format(printf, 1, 2))) int usage_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("bolvi: ", stderr);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fputs(usage_text, stderr);
    return exit_usage;
}

bool is_option(const char *arg)
{
    return arg[0] == '-' && arg[1] != '\0';
}

bool is_help(const char *arg)
{
    return !strcmp(arg, "--help") || !strcmp(arg, "-h");
}

int help(const char *text)
{
    fputs(text, stdout);
    return exit_ok;
}

int cmd_list(int argc, char **argv)
{
    bool json = false;
    for (int i = 0; i < argc; i++) {
        if (is_help(argv[i]))
            return help(list_help);
        if (!strcmp(argv[i], "--json"))
            json = true;
        else if (is_option(argv[i]))
            return usage_error("list: unknown option '%s'", argv[i]);
        else
            return usage_error("list: unexpected argument '%s'", argv[i]);
    }

    char *text = bolvi_list();
    if (!text) {
        fprintf(stderr, "bolvi: cannot list the entries: %s\n", bolvi_last_error());
        return exit_failed;
    }
    if (json) {
        fputs(text, stdout);
        fputc('\n', stdout);
        bolvi_free_string(text);
        return exit_ok;
    }
    listing l;
    int ok = listing_parse(&l, text);
    bolvi_free_string(text);
    if (!ok)
        return exit_failed;
    bool fit = isatty(STDOUT_FILENO);
    print_table(&l, fit, fit ? terminal_columns() : 0);
    listing_free(&l);
    return exit_ok;
}

/* Finds the id that `arg` names: an id of the listing, else the name of
 * exactly one entry, else, when it has the form of an id, the text itself
 * (the library then says what is wrong with it). Returns nullptr and says
 * why when there is none. */
const char *resolve(const listing *l, const char *arg, char *id, size_t id_size)
{
    std::string_view want(arg);
    for (size_t i = 0; i < l->count; i++) {
        if (l->entries[i].id == want)
            return arg;
    }
    const entry *match = nullptr;
    size_t matches = 0;
    for (size_t i = 0; i < l->count; i++) {
        if (l->entries[i].name == want) {
            match = &l->entries[i];
            matches++;
        }
    }
    if (matches == 1) {
        if (match->id.size() >= id_size) {
            fprintf(stderr, "bolvi: %s: the entry's id is too long\n", arg);
            return nullptr;
        }
        memcpy(id, match->id.data(), match->id.size());
        id[match->id.size()] = '\0';
        return id;
    }
    if (matches > 1) {
        fprintf(stderr, "bolvi: %s: %zu entries have this name; give one of their ids:\n", arg,
                matches);
        for (size_t i = 0; i < l->count; i++) {
            const entry *e = &l->entries[i];
            if (e->name == want)
                fprintf(stderr, "  %.*s  %.*s\n", static_cast<int>(e->id.size()), e->id.data(),
                        static_cast<int>(e->command.size()), e->command.data());
        }
        return nullptr;
    }
    if (!strncmp(arg, id_prefix, sizeof id_prefix - 1))
        return arg;
    fprintf(stderr, "bolvi: %s: no entry has this id or name (see 'bolvi list')\n", arg);
    return nullptr;
}

int cmd_switch(const char *command, int enabled, const char *help_of, int argc, char **argv)
{
    /* Options first, all of them, so that a usage error changes nothing. */
    int entries = 0;
    bool options = true;
    for (int i = 0; i < argc; i++) {
        if (options && !strcmp(argv[i], "--"))
            options = false;
        else if (options && is_help(argv[i]))
            return help(help_of);
        else if (options && is_option(argv[i]))
            return usage_error("%s: unknown option '%s'", command, argv[i]);
        else
            entries++;
    }
    if (!entries)
        return usage_error("%s: no ENTRY given", command);

    listing l;
    listing_load(&l);
    int status = exit_ok;
    options = true;
    for (int i = 0; i < argc; i++) {
        if (options && !strcmp(argv[i], "--")) {
            options = false;
            continue;
        }
        if (options && is_option(argv[i]))
            continue;
        char id_buf[64];
        const char *id = resolve(&l, argv[i], id_buf, sizeof id_buf);
        if (!id) {
            status = exit_failed;
            continue;
        }
        if (!bolvi_set_enabled(id, enabled)) {
            fprintf(stderr, "bolvi: %s: %s\n", argv[i], bolvi_last_error());
            status = exit_failed;
        }
    }
    listing_free(&l);
    return status;
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return usage_error("no command given");
    const char *cmd = argv[1];
    if (is_help(cmd)) {
        fputs(usage_text, stdout);
        fputc('\n', stdout);
        return help(help_text);
    }
    if (!strcmp(cmd, "--version")) {
        fputs("bolvi " BOLVI_VERSION "\n", stdout);
        return exit_ok;
    }
    if (is_option(cmd))
        return usage_error("unknown option '%s'", cmd);
    if (!strcmp(cmd, "list"))
        return cmd_list(argc - 2, argv + 2);
    if (!strcmp(cmd, "enable"))
        return cmd_switch(cmd, 1, enable_help, argc - 2, argv + 2);
    if (!strcmp(cmd, "disable"))
        return cmd_switch(cmd, 0, disable_help, argc - 2, argv + 2);
    return usage_error("unknown command '%s'", cmd);
}

}

int main(int argc, char **argv)
{
    int status = run(argc, argv);
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "bolvi: cannot write to standard output: %s\n",
                errno ? strerror(errno) : "write error");
        return exit_failed;
    }
    return status;
}
