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
 *
 * "load" is GDesktopAppInfo refusing the file: not Type=Application, or a
 * TryExec program that is not there. show-in is XDG_CURRENT_DESKTOP's
 * verdict on OnlyShowIn and NotShowIn.
 */
#include <gio/gdesktopappinfo.h>

#include <stdio.h>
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

int main(int argc, char **argv)
{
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
