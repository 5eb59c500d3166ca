/* SPDX-License-Identifier: MIT */
/*
 * GLib's reading of desktop entries, for the tests to hold bolvi's against:
 *
 *   glib_starter decide FILE...  one line per FILE: "start", or "skip:" and
 *                                what GLib stops at (unparsable, load,
 *                                hidden, show-in, exec, program)
 *   glib_starter launch FILE     launches the entry as a desktop does, and
 *                                waits for $BOLVI_ARGS_OUT to appear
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

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "decide")) {
        for (int i = 2; i < argc; i++)
            printf("%s\t%s\n", argv[i], decide(argv[i]));
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "launch"))
        return launch(argv[2]);
    fprintf(stderr, "usage: glib_starter decide FILE... | launch FILE\n");
    return 2;
}
