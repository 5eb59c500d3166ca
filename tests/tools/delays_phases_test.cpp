/* SPDX-License-Identifier: MIT */
/*
 * An entry's start delay (X-GNOME-Autostart-Delay, X-MATE-Autostart-Delay)
 * and phase (X-GNOME-Autostart-Phase, X-KDE-autostart-phase): show's lines
 * and the records' members, and whether the starter asked about honours
 * them; why's line of the delay. systemd's version is set, as its generator's way with a phase
 * depends on it.
 */
#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <string>
#include <unistd.h>

namespace {

/* The member of the only record of the JSON text, as written compact. */
std::string member_of(const std::string &json, const char *key)
{
    // Each call takes the null of the one before it: text that isn't JSON, an empty array or an
    // absent member all end as a null v, so broken output makes the result "" and fails the
    // comparison instead of crashing the test.
    yyjson_doc *doc = yyjson_read(json.data(), json.size(), 0);
    yyjson_val *v = yyjson_obj_get(yyjson_arr_get_first(yyjson_doc_get_root(doc)), key);
    // A member that is there with the value null is written as "null", while an absent one leaves
    // "", so the rows can demand that the member is present. The text comes from malloc and is
    // freed once it has been copied.
    char *text = v ? yyjson_val_write(v, 0, nullptr) : nullptr;
    std::string s = text ? text : "";
    free(text);
    yyjson_doc_free(doc);
    return s;
}

/* show's delay: and phase: lines, in order. */
std::string timing_lines(const std::string &out)
{
    std::string lines;
    for (const std::string &line : lines_of(out)) {
        // rfind from position 0 can match at the start of the line alone, so a line with "delay:"
        // further in is not taken.
        if (line.rfind("delay:", 0) == 0 || line.rfind("phase:", 0) == 0)
            lines += line + "\n";
    }
    return lines;
}

}

// One entry is on disk at a time: a row writes its file, puts show, why and show --json to each of
// the three starters, then removes it. member_of relies on there being one record in the answer.
TEST(BolviDelaysPhases, ShownAndRecordedForEachStarter)
{
    // What one starter should answer for one entry. An entry without a delay or phase has "" for
    // lines but "null" for the member, as the record names both members even when there is nothing
    // to say.
    struct answer {
        std::string lines; /* show's delay: and phase: lines */
        std::string delay; /* the record's members */
        std::string phase;
    };
    struct row {
        const char *file;
        const char *key; /* the line added to the entry, or nullptr */
        // The order in which the rows give their answers; the loop below pairs each with the
        // starter's name for --starter.
        answer gnome, systemd, plasma;
    };
    // The delay texts are complete, as no starter in these rows honours a delay. The phase texts
    // stop after "honoured": and each row closes them with true} or false}, because there the
    // starters differ.
    const std::string gnome_delay = "{\"seconds\":5,\"key\":\"X-GNOME-Autostart-Delay\",\"honoured\":false}";
    const std::string mate_delay = "{\"seconds\":10,\"key\":\"X-MATE-Autostart-Delay\",\"honoured\":false}";
    const std::string gnome_phase = "{\"value\":\"Panel\",\"key\":\"X-GNOME-Autostart-Phase\",\"honoured\":";
    const std::string kde_phase = "{\"value\":\"1\",\"key\":\"X-KDE-autostart-phase\",\"honoured\":";
    const row rows[] = {
        {"waits.desktop", "X-GNOME-Autostart-Delay=5",
         {"delay:   5 s (X-GNOME-Autostart-Delay; gnome-session 43 does not read it)\n", gnome_delay, "null"},
         {"delay:   5 s (X-GNOME-Autostart-Delay; systemd's generator ignores it)\n", gnome_delay, "null"},
         {"delay:   5 s (X-GNOME-Autostart-Delay; plasma_session does not read it)\n", gnome_delay, "null"}},
        {"mate.desktop", "X-MATE-Autostart-Delay=10",
         {"delay:   10 s (X-MATE-Autostart-Delay; gnome-session does not read it)\n", mate_delay, "null"},
         {"delay:   10 s (X-MATE-Autostart-Delay; systemd's generator ignores it)\n", mate_delay, "null"},
         {"delay:   10 s (X-MATE-Autostart-Delay; plasma_session does not read it)\n", mate_delay, "null"}},
        {"panel.desktop", "X-GNOME-Autostart-Phase=Panel",
         {"phase:   Panel (X-GNOME-Autostart-Phase; gnome-session 43 starts it in its Panel phase)\n", "null",
          gnome_phase + "true}"},
         {"phase:   Panel (X-GNOME-Autostart-Phase; systemd 252's generator makes no unit of the entry: the "
          "session's own starter takes it)\n",
          "null", gnome_phase + "false}"},
         {"phase:   Panel (X-GNOME-Autostart-Phase; plasma_session does not read it)\n", "null",
          gnome_phase + "false}"}},
        {"early.desktop", "X-KDE-autostart-phase=1",
         {"phase:   1 (X-KDE-autostart-phase; gnome-session does not read it)\n", "null", kde_phase + "false}"},
         {"phase:   1 (X-KDE-autostart-phase; systemd's generator does not read it)\n", "null", kde_phase + "false}"},
         {"phase:   1 (X-KDE-autostart-phase; plasma_session starts it in its DesktopServices phase)\n", "null",
          kde_phase + "true}"}},
        {"plain.desktop", nullptr, {"", "null", "null"}, {"", "null", "null"}, {"", "null", "null"}},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        programs_on_path programs({"plain"});
        // The 252 here is the one in panel.desktop's expected systemd line; a change to one needs
        // the other changed too.
        bt::ScopedEnv version("BOLVI_SYSTEMD_VERSION", "252");
        for (const row &r : rows) {
            SCOPED_TRACE(r.file);
            const std::string path = u.autostart + "/" + r.file, id = bt::id_of(path);
            // The key's line goes after what desktop() gives and brings its own newline. With a
            // null key nothing is added, which is the plain.desktop row.
            bt::write_file(path, desktop("Timed", "plain") + (r.key ? std::string(r.key) + "\n" : ""));
            const std::pair<const char *, const answer *> starters[] = {
                {"gnome", &r.gnome}, {"systemd", &r.systemd}, {"plasma", &r.plasma}};
            for (const auto &[starter, a] : starters) {
                SCOPED_TRACE(starter);
                run_result res = run({"show", "--starter", starter, id});
                EXPECT_EQ(res.status, 0) << res.err;
                EXPECT_EQ(timing_lines(res.out), a->lines) << res.out;
                /* why: the delay under the answer; the phase is in the answer. */
                const std::string delay_line = a->lines.rfind("delay:", 0) == 0 ? "  delay: " + a->lines.substr(9) : "";
                res = run({"why", "--starter", starter, id});
                // The first line of the entry's part is cut off, and the rest must be the delay
                // line or nothing. The expected line is made from show's by dropping nine
                // characters, "delay:" and three spaces, so "delay:   5 s (...)" becomes "  delay:
                // 5 s (...)". Without a newline find gives npos, npos + 1 is 0, and the whole text
                // is compared.
                EXPECT_EQ(why_entries(res.out).substr(why_entries(res.out).find('\n') + 1), delay_line) << res.out;
                res = run({"show", "--json", "--starter", starter, id});
                EXPECT_EQ(res.status, 0) << res.err;
                EXPECT_EQ(member_of(res.out, "delay"), a->delay) << res.out;
                EXPECT_EQ(member_of(res.out, "phase"), a->phase) << res.out;
                /* After the others, before written_by. */
                EXPECT_NE(res.out.find(",\"exec\":\"plain\",\"delay\":"), std::string::npos) << res.out;
            }
            (void)unlink(path.c_str());
        }
    });
}
