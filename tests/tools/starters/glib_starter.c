/* SPDX-License-Identifier: MIT */
/*
 * GLib's reading of desktop entries, for the tests to hold bolvi's against:
 *
 *   glib_starter decide FILE...  one line per FILE: "start", or "skip:" and
 *                                what GLib stops at (unparsable, load,
 *                                hidden, show-in, exec, program)
 *   glib_starter launch FILE     launches the entry as a desktop does, and
 *                                waits for $BOLVI_ARGS_OUT to appear
 *   glib_starter read FILE KEY...  what GLib's key file reads of each KEY of
 *                                the [Desktop Entry] group, a line each:
 *                                "KEY=VALUE" (escaped as C escapes it), or
 *                                "KEY!" when it reads none; "Name[de]" is
 *                                the name for that locale; "argv" is the
 *                                command line's words as GLib parses Exec,
 *                                "argv=WORD" a line each
 *   glib_starter session [--systemd] DIR...
 *                                gnome-session 43's login, rebuilt over GLib:
 *                                one line per *.desktop file of the DIRs in
 *                                order, "start", "skip:" and why, or "?" for
 *                                a GSettings condition (not read here)
 *
 * The session's rules, as gnome-session 43 has them: a file is taken by its
 * desktop id (the file name) the first time GLib loads one of that id, so a
 * file GLib refuses masks no other; X-GNOME-Autostart-enabled disables when
 * it is there and not true; Hidden, then OnlyShowIn and NotShowIn;
 * X-GNOME-HiddenUnderSystemd when systemd runs the session (--systemd);
 * then AutostartCondition, its kind told by any leading part of its name;
 * and the command must be there to run. XDG_CURRENT_DESKTOP is GNOME when
 * it is not set, as gnome-session sets it.
 *
 * "load" is GDesktopAppInfo refusing the file: not Type=Application, or a
 * TryExec program that is not there. show-in is XDG_CURRENT_DESKTOP's
 * verdict on OnlyShowIn and NotShowIn.
 */
#include <gio/gdesktopappinfo.h>

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *decide(const char *path)
{
    GKeyFile *kf = g_key_file_new();
    gboolean parsed = g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, NULL);
    g_key_file_free(kf);
    if (!parsed)
        return "skip:unparsable";
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path);
    if (!info)
        return "skip:load";
    const char *verdict = "start";
    const char *line = g_app_info_get_commandline(G_APP_INFO(info));
    gchar **argv = NULL;
    if (g_desktop_app_info_get_is_hidden(info)) {
        verdict = "skip:hidden";
    } else if (!g_desktop_app_info_get_show_in(info, NULL)) {
        verdict = "skip:show-in";
    } else if (!line || !g_shell_parse_argv(line, NULL, &argv, NULL)) {
        verdict = "skip:exec";
    } else {
        gchar *found = g_find_program_in_path(argv[0]);
        if (!found)
            verdict = "skip:program";
        g_free(found);
    }
    g_strfreev(argv);
    g_object_unref(info);
    return verdict;
}

static int launch(const char *path)
{
    const char *out = g_getenv("BOLVI_ARGS_OUT");
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path);
    if (!info || !out) {
        fprintf(stderr, "glib_starter: %s: not an entry GLib can launch\n", path);
        return 1;
    }
    GError *error = NULL;
    gboolean ok = g_app_info_launch(G_APP_INFO(info), NULL, NULL, &error);
    g_object_unref(info);
    if (!ok) {
        fprintf(stderr, "glib_starter: %s: %s\n", path, error->message);
        g_error_free(error);
        return 1;
    }
    for (int i = 0; i < 1000 && access(out, F_OK) != 0; i++)
        g_usleep(10000);
    return access(out, F_OK) == 0 ? 0 : 1;
}

/* KEY=VALUE, the value's control characters and quotes escaped, the bytes
 * beyond ASCII as they are. */
static void put_value(const char *key, const char *value)
{
    char beyond_ascii[129];
    for (int c = 0x80; c <= 0xff; c++)
        beyond_ascii[c - 0x80] = (char)c;
    beyond_ascii[128] = '\0';
    gchar *escaped = g_strescape(value, beyond_ascii);
    printf("%s=%s\n", key, escaped);
    g_free(escaped);
}

static int read_keys(const char *path, char **keys, int n)
{
    GKeyFile *kf = g_key_file_new();
    GError *error = NULL;
    if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_KEEP_TRANSLATIONS, &error)) {
        printf("unparsable: %s\n", error->message);
        g_error_free(error);
        g_key_file_free(kf);
        return 0;
    }
    for (int i = 0; i < n; i++) {
        const char *key = keys[i];
        const char *open = strchr(key, '[');
        gchar *value = NULL;
        if (!strcmp(key, "argv")) {
            gchar *exec = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, "Exec", NULL);
            gchar **words = NULL;
            if (!exec || !g_shell_parse_argv(exec, NULL, &words, NULL)) {
                printf("argv!\n");
            } else {
                /* "%%" is a percent sign once the words are parted. */
                for (gchar **w = words; *w; w++) {
                    GString *word = g_string_new(NULL);
                    for (const char *p = *w; *p; p++) {
                        g_string_append_c(word, *p);
                        if (p[0] == '%' && p[1] == '%')
                            p++;
                    }
                    put_value("argv", word->str);
                    g_string_free(word, TRUE);
                }
            }
            g_strfreev(words);
            g_free(exec);
            continue;
        }
        if (open && key[strlen(key) - 1] == ']') {
            gchar *base = g_strndup(key, (gsize)(open - key));
            gchar *locale = g_strndup(open + 1, strlen(open + 1) - 1);
            value = g_key_file_get_locale_string(kf, G_KEY_FILE_DESKTOP_GROUP, base, locale, NULL);
            g_free(base);
            g_free(locale);
        } else {
            value = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, key, NULL);
        }
        if (value)
            put_value(key, value);
        else
            printf("%s!\n", key);
        g_free(value);
    }
    g_key_file_free(kf);
    return 0;
}

/* Whether word (len bytes) is a leading part of kind, in any case. */
static int leads(const char *word, size_t len, const char *kind)
{
    return len <= strlen(kind) && !g_ascii_strncasecmp(word, kind, len);
}

/* The next word of s: its length, and in *rest what follows its spaces. */
static size_t next_word(const char *s, const char **rest)
{
    size_t len = strcspn(s, " ");
    const char *p = s + len;
    while (isspace((unsigned char)*p))
        p++;
    *rest = p;
    return len;
}

/* gnome-session's AutostartCondition: NULL when it holds, else why not;
 * "?" when it can't be told here. */
static const char *condition_fails(const char *cond)
{
    const char *key;
    size_t len = next_word(cond, &key);
    int exists = -1;
    if (leads(cond, len, "if-exists") || leads(cond, len, "unless-exists")) {
        gchar *path = g_path_is_absolute(key) ? g_strdup(key) : g_build_filename(g_get_user_config_dir(), key, NULL);
        exists = g_file_test(path, G_FILE_TEST_EXISTS);
        g_free(path);
        int want = leads(cond, len, "if-exists");
        return exists == want ? NULL : "skip:condition";
    }
    if (leads(cond, len, "GSettings"))
        return "?";
    if (leads(cond, len, "GNOME3")) {
        const char *name;
        size_t sub = next_word(key, &name);
        const char *session = g_getenv("DESKTOP_SESSION");
        int if_session = leads(key, sub, "if-session");
        if (if_session || leads(key, sub, "unless-session")) {
            if (!session)
                return "?";
            return (strcmp(session, name) == 0) == if_session ? NULL : "skip:condition";
        }
    }
    return "skip:condition";
}

static const char *session_decide(GDesktopAppInfo *info, int systemd)
{
    if (g_desktop_app_info_has_key(info, "X-GNOME-Autostart-enabled") &&
        !g_desktop_app_info_get_boolean(info, "X-GNOME-Autostart-enabled"))
        return "skip:enabled";
    if (g_desktop_app_info_get_is_hidden(info))
        return "skip:hidden";
    if (!g_desktop_app_info_get_show_in(info, NULL))
        return "skip:show-in";
    if (systemd && g_desktop_app_info_has_key(info, "X-GNOME-HiddenUnderSystemd") &&
        g_desktop_app_info_get_boolean(info, "X-GNOME-HiddenUnderSystemd"))
        return "skip:systemd";
    gchar *cond = g_desktop_app_info_get_string(info, "AutostartCondition");
    const char *fails = cond ? condition_fails(cond) : NULL;
    g_free(cond);
    if (fails)
        return fails;
    const char *line = g_app_info_get_commandline(G_APP_INFO(info));
    gchar **argv = NULL;
    const char *verdict = "start";
    if (!line || !g_shell_parse_argv(line, NULL, &argv, NULL)) {
        verdict = "skip:exec";
    } else {
        gchar *found = g_find_program_in_path(argv[0]);
        if (!found)
            verdict = "skip:program";
        g_free(found);
    }
    g_strfreev(argv);
    return verdict;
}

static int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

static int session(int argc, char **argv)
{
    int systemd = argc > 0 && !strcmp(argv[0], "--systemd");
    /* gnome-session sets the desktop when it is not set. */
    if (!g_getenv("XDG_CURRENT_DESKTOP"))
        g_setenv("XDG_CURRENT_DESKTOP", "GNOME", TRUE);
    GHashTable *taken = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    for (int d = systemd; d < argc; d++) {
        DIR *dir = opendir(argv[d]);
        if (!dir)
            continue;
        GPtrArray *names = g_ptr_array_new_with_free_func(g_free);
        struct dirent *e;
        while ((e = readdir(dir)))
            if (g_str_has_suffix(e->d_name, ".desktop"))
                g_ptr_array_add(names, g_strdup(e->d_name));
        closedir(dir);
        if (names->len)
            qsort(names->pdata, names->len, sizeof(gpointer), by_name);
        for (guint i = 0; i < names->len; i++) {
            const char *name = g_ptr_array_index(names, i);
            gchar *path = g_build_filename(argv[d], name, NULL);
            const char *verdict;
            GDesktopAppInfo *info = NULL;
            if (g_hash_table_contains(taken, name)) {
                verdict = "skip:masked";
            } else if (!(info = g_desktop_app_info_new_from_filename(path))) {
                verdict = "skip:load";
            } else {
                g_hash_table_add(taken, g_strdup(name));
                verdict = session_decide(info, systemd);
                g_object_unref(info);
            }
            printf("%s\t%s\n", path, verdict);
            g_free(path);
        }
        g_ptr_array_free(names, TRUE);
    }
    g_hash_table_destroy(taken);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "session"))
        return session(argc - 2, argv + 2);
    if (argc >= 2 && !strcmp(argv[1], "decide")) {
        for (int i = 2; i < argc; i++)
            printf("%s\t%s\n", argv[i], decide(argv[i]));
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "launch"))
        return launch(argv[2]);
    if (argc >= 3 && !strcmp(argv[1], "read"))
        return read_keys(argv[2], argv + 3, argc - 3);
    fprintf(stderr, "usage: glib_starter decide FILE... | launch FILE | read FILE KEY...\n");
    return 2;
}
