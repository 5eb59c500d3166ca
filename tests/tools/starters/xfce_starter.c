/* SPDX-License-Identifier: MIT */
/*
 * xfce4-session 4.18's login pass, rebuilt over libxfce4util's XfceRc, for
 * the tests to hold bolvi's reading of XFCE against:
 *
 *   xfce_starter [--a11y]   one line per autostart file that xfce4-session
 *                           finds ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and
 *                           /etc/xdg), by the path of its most important
 *                           copy: "start", or "skip:" and why
 *
 * Each file is the stack of every copy of its name, key by key, the user's
 * over the system's. The rules, in xfsm_launch_desktop_files_on_run_hook's
 * order: Hidden; RunHook must be 0 (login); X-XFCE-Autostart-Override
 * passes over OnlyShowIn, which must name XFCE in any case; NotShowIn must
 * not; at-spi-* files start only in the pass for the assistive
 * technologies (--a11y: StartAssistiveTechnologies is on), where neither
 * list is read; Type, when there, is Application in any case; TryExec
 * must be there; the command is what xfce_spawn_command_line_on_screen
 * would run, so its program must be there.
 */
#include <libxfce4util/libxfce4util.h>

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int valid_exec(const char *exec)
{
    if (*exec == '/')
        return access(exec, X_OK) == 0;
    gchar *tmp = g_strdup(exec);
    gchar *space = strchr(tmp, ' ');
    if (space)
        *space = '\0';
    gchar *found = g_find_program_in_path(tmp);
    g_free(tmp);
    int ok = found && access(found, X_OK) == 0;
    g_free(found);
    return ok;
}

static int names_xfce(gchar **list)
{
    for (int m = 0; list[m]; m++)
        if (g_ascii_strcasecmp(list[m], "XFCE") == 0)
            return 1;
    return 0;
}

static const char *decide(const char *file, int at_spi_pass)
{
    XfceRc *rc = xfce_rc_config_open(XFCE_RESOURCE_CONFIG, file, TRUE);
    if (!rc)
        return "skip:open";
    xfce_rc_set_group(rc, "Desktop Entry");
    const char *why = NULL;
    gchar *base = g_path_get_basename(file);
    const int at_spi = g_str_has_prefix(base, "at-spi-");
    g_free(base);
    if (xfce_rc_read_bool_entry(rc, "Hidden", FALSE))
        why = "skip:hidden";
    else if (xfce_rc_read_int_entry(rc, "RunHook", 0) != 0)
        why = "skip:hook";
    if (!why && !at_spi) {
        if (!xfce_rc_read_bool_entry(rc, "X-XFCE-Autostart-Override", FALSE)) {
            gchar **only = xfce_rc_read_list_entry(rc, "OnlyShowIn", ";");
            if (only && !names_xfce(only))
                why = "skip:only";
            g_strfreev(only);
        }
        gchar **not_in = xfce_rc_read_list_entry(rc, "NotShowIn", ";");
        if (not_in && names_xfce(not_in))
            why = "skip:not";
        g_strfreev(not_in);
    }
    if (!why && at_spi != at_spi_pass)
        why = "skip:at-spi";
    const gchar *type = xfce_rc_read_entry(rc, "Type", NULL);
    if (!why && type && g_ascii_strcasecmp(type, "Application") != 0)
        why = "skip:type";
    const gchar *try_exec = xfce_rc_read_entry(rc, "TryExec", NULL);
    if (!why && try_exec && !valid_exec(try_exec))
        why = "skip:try-exec";
    if (!why) {
        gchar *exec = xfce_expand_desktop_entry_field_codes(xfce_rc_read_entry(rc, "Exec", NULL), NULL, NULL, NULL,
                                                            NULL, FALSE);
        gchar **argv = NULL;
        if (!exec || !g_shell_parse_argv(exec, NULL, &argv, NULL)) {
            why = "skip:exec";
        } else {
            gchar *found = g_find_program_in_path(argv[0]);
            if (!found)
                why = "skip:program";
            g_free(found);
        }
        g_strfreev(argv);
        g_free(exec);
    }
    xfce_rc_close(rc);
    return why ? why : "start";
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    const int a11y = argc > 1 && !strcmp(argv[1], "--a11y");
    gchar **files = xfce_resource_match(XFCE_RESOURCE_CONFIG, "autostart/*.desktop", TRUE);
    for (int n = 0; files[n]; n++) {
        const char *verdict = decide(files[n], FALSE);
        if (strcmp(verdict, "start") && a11y && !strncmp(files[n], "autostart/at-spi-", 17))
            verdict = decide(files[n], TRUE);
        gchar *path = xfce_resource_lookup(XFCE_RESOURCE_CONFIG, files[n]);
        printf("%s\t%s\n", path ? path : files[n], verdict);
        g_free(path);
    }
    g_strfreev(files);
    return 0;
}
