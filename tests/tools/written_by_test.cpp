/* SPDX-License-Identifier: MIT */
/*
 * Entries that apps' sandboxes write: Flatpak's background portal (with
 * X-XDP-Autostart and X-Flatpak, or X-Flatpak alone as older portals
 * wrote), the portal for an app outside Flatpak, a snap. Marked in list,
 * show and the records; a Flatpak app whose directory no installation has
 * is flagged. The installations are folders of the test's own, named by
 * BOLVI_FLATPAK_DIRS.
 */
#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* An entry as the portal writes it for a Flatpak app. */
std::string portal_entry(const std::string &app, const std::string &command)
{
    return "[Desktop Entry]\nType=Application\nName=" + app + "\nX-XDP-Autostart=" + app +
           "\nExec=flatpak run --command=" + command + " " + app + "\nX-Flatpak=" + app + "\n";
}

/* The written_by member of each record of the JSON text, "" for none. */
std::vector<std::string> written_by_members(const std::string &json)
{
    std::vector<std::string> members;
    yyjson_doc *doc = yyjson_read(json.data(), json.size(), 0);
    size_t i, n;
    yyjson_val *record;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, record) {
        yyjson_val *w = yyjson_obj_get(record, "written_by");
        char *text = w ? yyjson_val_write(w, 0, nullptr) : nullptr;
        members.push_back(text ? text : "");
        free(text);
    }
    yyjson_doc_free(doc);
    return members;
}

}

TEST(BolviWrittenBy, MarkedInListShowAndRecords)
{
    struct row {
        const char *file;
        std::string text;
        std::string cell;    /* WRITTEN BY */
        std::string written; /* show's line, "" for none */
        std::string member;  /* the record's written_by, "" for none */
    };
    const row rows[] = {
        {"org.example.Kept.desktop", portal_entry("org.example.Kept", "kept"), "flatpak",
         "written: by Flatpak's background portal, for the app org.example.Kept\n",
         "{\"kind\":\"flatpak\",\"app\":\"org.example.Kept\",\"installed\":true}"},
        {"org.example.Mine.desktop", portal_entry("org.example.Mine", "mine"), "flatpak",
         "written: by Flatpak's background portal, for the app org.example.Mine\n",
         "{\"kind\":\"flatpak\",\"app\":\"org.example.Mine\",\"installed\":true}"},
        /* As older portals wrote it: X-Flatpak alone. */
        {"org.example.Gone.desktop",
         "[Desktop Entry]\nType=Application\nName=Gone\nExec=flatpak run org.example.Gone\nX-Flatpak=org.example.Gone\n",
         "flatpak, not installed",
         "written: by Flatpak's background portal, for the app org.example.Gone, which is not installed\n",
         "{\"kind\":\"flatpak\",\"app\":\"org.example.Gone\",\"installed\":false}"},
        /* X-XDP-Autostart and "flatpak run", without X-Flatpak. */
        {"org.example.Bare.desktop",
         "[Desktop Entry]\nType=Application\nName=Bare\nX-XDP-Autostart=org.example.Bare  \n"
         "Exec=/usr/bin/flatpak run org.example.Bare\n",
         "flatpak, not installed",
         "written: by Flatpak's background portal, for the app org.example.Bare, which is not installed\n",
         "{\"kind\":\"flatpak\",\"app\":\"org.example.Bare\",\"installed\":false}"},
        /* An id that is no Flatpak app id is in no installation. */
        {"odd.desktop", "[Desktop Entry]\nType=Application\nName=Odd\nExec=flatpak run x\nX-Flatpak=../app/x\n",
         "flatpak, not installed",
         "written: by Flatpak's background portal, for the app ../app/x, which is not installed\n",
         "{\"kind\":\"flatpak\",\"app\":\"../app/x\",\"installed\":false}"},
        {"host.desktop", "[Desktop Entry]\nType=Application\nName=Host\nX-XDP-Autostart=org.example.Host\nExec=host\n",
         "portal", "written: by the background portal, for the app org.example.Host\n",
         "{\"kind\":\"portal\",\"app\":\"org.example.Host\",\"installed\":null}"},
        {"snappy.desktop",
         "[Desktop Entry]\nType=Application\nName=Snappy\nExec=/snap/bin/snappy\nX-SnapInstanceName=snappy\n", "snap",
         "written: for the snap snappy\n", "{\"kind\":\"snap\",\"app\":\"snappy\",\"installed\":null}"},
        /* The keys count in the main group only. */
        {"plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n[Other]\nX-Flatpak=org.x.Y\n",
         "", "", ""},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        bt::TempDir flatpak;
        bt::make_dirs(flatpak / "system/app/org.example.Kept/current");
        bt::make_dirs(flatpak / "user/app/org.example.Mine");
        /* A file by the name is no installed app. */
        bt::make_dirs(flatpak / "user/app");
        bt::write_file(flatpak / "user/app/org.example.Gone", "");
        const std::string dirs = flatpak / "system" + ":" + flatpak / "nowhere" + ":" + flatpak / "user";
        bt::ScopedEnv roots("BOLVI_FLATPAK_DIRS", dirs.c_str());
        programs_on_path programs({"flatpak", "host", "plain"});

        /* Without such entries, the table is as it always was. */
        bt::write_file(u.autostart + "/plain.desktop", rows[7].text);
        expect_run({"list", "--no-legend"}, 0,
                   "on     Plain  user   plain    " + bt::id_of(u.autostart + "/plain.desktop") + "  yes\n", "");
        expect_run({"list", "Plain"}, 0,
                   "STATE  NAME   SCOPE  COMMAND  ID                    STARTS\n"
                   "on     Plain  user   plain    " + bt::id_of(u.autostart + "/plain.desktop") + "  yes\n",
                   "");

        for (const row &r : rows)
            bt::write_file(u.autostart + "/" + r.file, r.text);
        for (const row &r : rows) {
            SCOPED_TRACE(r.file);
            const std::string path = u.autostart + "/" + r.file, id = bt::id_of(path);
            /* The cell, in its column after SCOPE. */
            run_result res = run({"list", "--no-legend", "--full"});
            EXPECT_EQ(res.status, 0);
            bool found = false;
            for (const std::string &line : lines_of(res.out)) {
                if (line.find(id) == std::string::npos)
                    continue;
                found = true;
                const size_t scope = line.find("user  ");
                ASSERT_NE(scope, std::string::npos) << line;
                std::string after = line.substr(scope + 6);
                after = after.substr(after.find_first_not_of(' '));
                if (r.cell.empty()) {
                    EXPECT_EQ(line.find("flatpak,"), std::string::npos) << line;
                } else {
                    EXPECT_EQ(after.substr(0, r.cell.size() + 2), r.cell + "  ") << line;
                }
            }
            EXPECT_TRUE(found) << res.out;
            /* show: its own line, after the command. */
            res = run({"show", id});
            EXPECT_EQ(res.status, 0) << res.err;
            const size_t command = res.out.find("\ncommand: ");
            ASSERT_NE(command, std::string::npos) << res.out;
            const size_t next = res.out.find('\n', command + 1) + 1;
            const std::string line = res.out.substr(next, res.out.find('\n', next) + 1 - next);
            EXPECT_EQ(line, r.written.empty() ? "starts:  yes (no desktop set)\n" : r.written);
            /* The record: the member after the others, only when there is one. */
            res = run({"show", "--json", id});
            EXPECT_EQ(written_by_members(res.out), std::vector<std::string>{r.member});
            if (!r.member.empty()) {
                EXPECT_NE(res.out.find(",\"written_by\":" + r.member + "}]"), std::string::npos) << res.out;
            }
        }
        /* Without the variable: the user's installation is in
         * $XDG_DATA_HOME/flatpak (the system's, /var/lib/flatpak, is the
         * machine's own, and holds no such app). */
        {
            bt::ScopedEnv no_roots("BOLVI_FLATPAK_DIRS", nullptr);
            bt::TempDir data;
            bt::ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
            bt::make_dirs(data / "flatpak/app/org.example.Mine");
            run_result res = run({"show", "--json", "org.example.Mine", "org.example.Kept"});
            EXPECT_EQ(written_by_members(res.out),
                      (std::vector<std::string>{"{\"kind\":\"flatpak\",\"app\":\"org.example.Mine\",\"installed\":true}",
                                                "{\"kind\":\"flatpak\",\"app\":\"org.example.Kept\",\"installed\":false}"}));
            /* A further installation that Flatpak's configuration (here the
             * private /etc's) names: its Path in an [Installation "ID"]
             * group of a .conf file; another group's Path, a file of
             * another name and a relative Path count for nothing. */
            bt::TempDir extra;
            bt::make_dirs(extra / "kept/app/org.example.Kept");
            bt::make_dirs(extra / "other/app/org.example.Gone");
            bt::make_dirs(extra / "rel/app/org.example.Bare");
            bt::make_dirs("/etc/flatpak/installations.d");
            bt::write_file("/etc/flatpak/installations.d/sdcard.conf",
                           "# where the card is\n[Remote \"x\"]\nPath=" + extra / "other" +
                               "\n\n[Installation \"sdcard\"]\nDisplayName=Card\nPath = " + extra / "kept" +
                               "\nStorageType=sdcard\n");
            bt::write_file("/etc/flatpak/installations.d/other.conf.off",
                           "[Installation \"off\"]\nPath=" + extra / "other" + "\n");
            bt::write_file("/etc/flatpak/installations.d/rel.conf", "[Installation \"rel\"]\nPath=rel\n");
            /* Run from the folder that the relative Path would name. */
            char here[4096];
            ASSERT_NE(getcwd(here, sizeof here), nullptr);
            ASSERT_EQ(chdir(extra.path().c_str()), 0);
            res = run({"show", "--json", "org.example.Kept", "org.example.Gone", "org.example.Bare"});
            ASSERT_EQ(chdir(here), 0);
            EXPECT_EQ(written_by_members(res.out),
                      (std::vector<std::string>{"{\"kind\":\"flatpak\",\"app\":\"org.example.Kept\",\"installed\":true}",
                                                "{\"kind\":\"flatpak\",\"app\":\"org.example.Gone\",\"installed\":false}",
                                                "{\"kind\":\"flatpak\",\"app\":\"org.example.Bare\",\"installed\":false}"}));
        }
        /* Indented as the rest of the record. */
        run_result res = run({"show", "--json=pretty", "org.example.Kept"});
        EXPECT_NE(res.out.find("  \"written_by\": {\n      \"kind\": \"flatpak\",\n      \"app\": "
                               "\"org.example.Kept\",\n      \"installed\": true\n    }\n  }\n]\n"),
                  std::string::npos)
            << res.out;
    });
}

/* Switched off, an entry that the portal wrote may be written again,
 * switched on, when its app next starts: disable says so, and what keeps
 * it off. */
TEST(BolviWrittenBy, DisableSaysWhatKeepsItOff)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::TempDir flatpak;
        bt::ScopedEnv roots("BOLVI_FLATPAK_DIRS", flatpak.path().c_str());
        const std::string app = u.autostart + "/org.example.App.desktop", host = u.autostart + "/host.desktop";
        const std::string snap = u.autostart + "/snappy.desktop";
        bt::write_file(app, portal_entry("org.example.App", "app"));
        bt::write_file(host, "[Desktop Entry]\nType=Application\nName=Host\nX-XDP-Autostart=org.example.Host\nExec=host\n");
        bt::write_file(snap, "[Desktop Entry]\nType=Application\nName=Snappy\nExec=snappy\nX-SnapInstanceName=snappy\n");
        const std::string flatpak_note =
            "bolvi: \"org.example.App\" was written by Flatpak's background portal for org.example.App, which may "
            "write it again, switched on, when the app next starts; to keep it off: flatpak permission-set "
            "background background org.example.App no\n";
        struct {
            std::vector<std::string> args;
            std::string out, err;
        } rows[] = {
            {{"disable", "org.example.App"}, "Disabled \"org.example.App\" (" + bt::id_of(app) + ")\n", flatpak_note},
            {{"disable", "org.example.App"}, "\"org.example.App\" was already disabled\n", flatpak_note},
            {{"enable", "org.example.App"}, "Enabled \"org.example.App\" (" + bt::id_of(app) + ")\n", ""},
            {{"disable", "-q", "Host"}, "",
             "bolvi: \"Host\" was written by the background portal for org.example.Host, which may write it again, "
             "switched on, when the app next starts; the app's own setting for starting at login keeps it off\n"},
            {{"disable", "Snappy"}, "Disabled \"Snappy\" (" + bt::id_of(snap) + ")\n", ""},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(command_line(r.args));
            expect_run(r.args, 0, r.out, r.err);
        }
    });
}
