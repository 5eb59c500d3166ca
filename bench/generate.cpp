/* SPDX-License-Identifier: MIT */
/*
 * Realistic autostart entries, made from a fixed seed.
 *
 * Each entry is what packages install: a "[Desktop Entry]" group with Type,
 * Name, Comment and Exec (field codes such as %U included), translated
 * Name[xx]=, GenericName[xx]=, Comment[xx]= and Keywords[xx]= lines, the
 * usual extra keys, sometimes desktop action groups with their own Name and
 * Exec, and a Hidden line in one of its spellings (true/false, 0/1) or none.
 * Some files use CRLF line ends, a few start with a byte-order mark or lack
 * the final line end. Sizes follow the shape of real autostart files: half
 * of them 200-400 bytes, a long tail of translated ones up to about 12 KiB,
 * some with a long MimeType= line.
 *
 * Only integer arithmetic on a private generator, so the same seed gives
 * the same bytes on every machine.
 */
#include "generate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* splitmix64: small, fast and the same everywhere. */
struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed) {}
    // Each call moves the state on, so the order and number of draws are part of the output: a
    // draw added, removed or moved in the code below changes what follows it in the entry.
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    /* 0 .. n-1 */
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Takes one draw whatever p is; 0 gives false each time and 100 gives true.
    bool percent(uint32_t p) { return below(100) < p; }
    // N comes from the array's type, so the range follows the table's length. An item listed twice
    // is twice as likely.
    template <size_t N> const char *pick(const char *const (&a)[N]) { return a[below(N)]; }
};

// One language's texts for the translated lines. generic goes in as it is, while starts passes
// through format1, which puts the product's title where %s stands; word order differs between
// languages, so %s may come first, last or in between.
struct locale_text {
    const char *code;
    const char *generic;  /* "background service" */
    const char *starts;   /* "starts %s at login", %s the product */
};

// Rows are reached by index from a random start, so adding, removing or moving one changes the
// generated files for the same seed.
constexpr locale_text locales[] = {
    {"de", "Hintergrunddienst", "Startet %s bei der Anmeldung"},
    {"fr", "Service d\u2019arri\u00e8re-plan", "Lance %s \u00e0 l\u2019ouverture de session"},
    {"es", "Servicio en segundo plano", "Inicia %s al iniciar sesi\u00f3n"},
    {"it", "Servizio in background", "Avvia %s all'accesso"},
    {"pt_BR", "Servi\u00e7o em segundo plano", "Inicia %s ao entrar"},
    {"nl", "Achtergronddienst", "Start %s bij het aanmelden"},
    {"sv", "Bakgrundstj\u00e4nst", "Startar %s vid inloggning"},
    {"pl", "Us\u0142uga w tle", "Uruchamia %s po zalogowaniu"},
    {"cs", "Slu\u017eba na pozad\u00ed", "Spou\u0161t\u00ed %s po p\u0159ihl\u00e1\u0161en\u00ed"},
    {"ru", "\u0424\u043e\u043d\u043e\u0432\u0430\u044f \u0441\u043b\u0443\u0436\u0431\u0430",
     "\u0417\u0430\u043f\u0443\u0441\u043a\u0430\u0435\u0442 %s \u043f\u0440\u0438 \u0432\u0445\u043e\u0434\u0435"},
    {"uk", "\u0424\u043e\u043d\u043e\u0432\u0430 \u0441\u043b\u0443\u0436\u0431\u0430",
     "\u0417\u0430\u043f\u0443\u0441\u043a\u0430\u0454 %s \u043f\u0456\u0434 \u0447\u0430\u0441 \u0432\u0445\u043e\u0434\u0443"},
    {"el", "\u03a5\u03c0\u03b7\u03c1\u03b5\u03c3\u03af\u03b1 \u03c0\u03b1\u03c1\u03b1\u03c3\u03ba\u03b7\u03bd\u03af\u03bf\u03c5",
     "\u0395\u03ba\u03ba\u03b9\u03bd\u03b5\u03af \u03c4\u03bf %s \u03ba\u03b1\u03c4\u03ac \u03c4\u03b7 \u03c3\u03cd\u03bd\u03b4\u03b5\u03c3\u03b7"},
    {"tr", "Arka plan hizmeti", "Oturum a\u00e7\u0131l\u0131nca %s ba\u015flat\u0131r"},
    {"ja", "\u30d0\u30c3\u30af\u30b0\u30e9\u30a6\u30f3\u30c9\u30b5\u30fc\u30d3\u30b9",
     "\u30ed\u30b0\u30a4\u30f3\u6642\u306b %s \u3092\u8d77\u52d5\u3057\u307e\u3059"},
    {"zh_CN", "\u540e\u53f0\u670d\u52a1", "\u767b\u5f55\u65f6\u542f\u52a8 %s"},
    {"zh_TW", "\u80cc\u666f\u670d\u52d9", "\u767b\u5165\u6642\u555f\u52d5 %s"},
    {"ko", "\ubc31\uadf8\ub77c\uc6b4\ub4dc \uc11c\ube44\uc2a4", "\ub85c\uadf8\uc778\ud560 \ub54c %s \uc2dc\uc791"},
    {"ar", "\u062e\u062f\u0645\u0629 \u0641\u064a \u0627\u0644\u062e\u0644\u0641\u064a\u0629",
     "\u064a\u0634\u063a\u0651\u0644 %s \u0639\u0646\u062f \u0627\u0644\u0648\u0644\u0648\u062c"},
    {"he", "\u05e9\u05d9\u05e8\u05d5\u05ea \u05e8\u05e7\u05e2", "\u05de\u05e4\u05e2\u05d9\u05dc \u05d0\u05ea %s \u05d1\u05e2\u05ea \u05d4\u05db\u05e0\u05d9\u05e1\u05d4"},
    {"hu", "H\u00e1tt\u00e9rszolg\u00e1ltat\u00e1s", "Elind\u00edtja: %s bejelentkez\u00e9skor"},
    {"fi", "Taustapalvelu", "K\u00e4ynnist\u00e4\u00e4 %s kirjautuessa"},
    {"da", "Baggrundstjeneste", "Starter %s ved login"},
    {"nb", "Bakgrunnstjeneste", "Starter %s ved innlogging"},
    {"ro", "Serviciu \u00een fundal", "Porne\u0219te %s la autentificare"},
    {"sk", "Slu\u017eba na pozad\u00ed", "Sp\u00fa\u0161\u0165a %s po prihl\u00e1sen\u00ed"},
    {"sl", "Storitev v ozadju", "Za\u017eene %s ob prijavi"},
    {"hr", "Pozadinska usluga", "Pokre\u0107e %s pri prijavi"},
    {"bg", "\u0424\u043e\u043d\u043e\u0432\u0430 \u0443\u0441\u043b\u0443\u0433\u0430",
     "\u0421\u0442\u0430\u0440\u0442\u0438\u0440\u0430 %s \u043f\u0440\u0438 \u0432\u043f\u0438\u0441\u0432\u0430\u043d\u0435"},
    {"ca", "Servei en segon pla", "Inicia %s en iniciar la sessi\u00f3"},
    {"eu", "Atzeko planoko zerbitzua", "%s abiarazten du saioa hastean"},
    {"vi", "D\u1ecbch v\u1ee5 n\u1ec1n", "Kh\u1edfi \u0111\u1ed9ng %s khi \u0111\u0103ng nh\u1eadp"},
    {"th", "\u0e1a\u0e23\u0e34\u0e01\u0e32\u0e23\u0e40\u0e1a\u0e37\u0e49\u0e2d\u0e07\u0e2b\u0e25\u0e31\u0e07",
     "\u0e40\u0e23\u0e34\u0e48\u0e21 %s \u0e40\u0e21\u0e37\u0e48\u0e2d\u0e40\u0e02\u0e49\u0e32\u0e2a\u0e39\u0e48\u0e23\u0e30\u0e1a\u0e1a"},
    {"hi", "\u092a\u0943\u0937\u094d\u0920\u092d\u0942\u092e\u093f \u0938\u0947\u0935\u093e",
     "\u0932\u0949\u0917\u093f\u0928 \u092a\u0930 %s \u0936\u0941\u0930\u0942 \u0915\u0930\u0924\u093e \u0939\u0948"},
    {"id", "Layanan latar belakang", "Menjalankan %s saat masuk"},
    {"lt", "Fonin\u0117 paslauga", "Paleid\u017eia %s prisijungus"},
    {"et", "Taustateenus", "K\u00e4ivitab %s sisselogimisel"},
    {"gl", "Servizo en segundo plano", "Inicia %s ao iniciar sesi\u00f3n"},
    {"sr", "\u041f\u043e\u0437\u0430\u0434\u0438\u043d\u0441\u043a\u0430 \u0443\u0441\u043b\u0443\u0433\u0430",
     "\u041f\u043e\u043a\u0440\u0435\u045b\u0435 %s \u043f\u0440\u0438 \u043f\u0440\u0438\u0458\u0430\u0432\u0438"},
    {"fa", "\u0633\u0631\u0648\u06cc\u0633 \u067e\u0633\u200c\u0632\u0645\u06cc\u0646\u0647",
     "%s \u0631\u0627 \u0647\u0646\u06af\u0627\u0645 \u0648\u0631\u0648\u062f \u0627\u062c\u0631\u0627 \u0645\u06cc\u200c\u06a9\u0646\u062f"},
};
// Serves as the modulus that wraps the table and as the point where the second pass over the
// locales begins.
constexpr size_t locale_count = sizeof locales / sizeof locales[0];

constexpr const char *vendors[] = {
    "Orbit", "Nimbus", "Quill", "Harbor", "Pixel", "Tandem", "Lumen", "Cobalt",
    "Ember", "Vista", "Juniper", "Falcon", "Meridian", "Basalt", "Zephyr", "Aurora",
};
constexpr const char *products[] = {
    "Sync", "Notes", "Mail", "Clipboard", "Tray", "Updater", "Backup", "Chat",
    "Player", "Agent", "Indexer", "Keyring", "Printer Monitor", "Screenshot", "Weather", "VPN",
};
constexpr const char *comments[] = {
    "Keeps %s running in the background",
    "Starts %s when you log in",
    "Shows %s in the notification area",
    "Checks for %s updates",
    "Connects %s to your online accounts",
};
// Each code carries its own leading space, so it can be appended straight to a command. The two
// empty strings leave about two commands in nine without a code.
constexpr const char *field_codes[] = {"", "", " %U", " %u", " %F", " %f", " %i", " %c", " %k"};
constexpr const char *hidden_values[] = {"true", "false", "0", "1"};
constexpr const char *only_show_in[] = {"GNOME;", "KDE;", "XFCE;", "GNOME;Unity;", "MATE;XFCE;LXDE;"};
constexpr const char *phases[] = {"Applications", "Initialization", "Panel", "WindowManager"};
// Parallel to action_names: the same index must give the id and the name of one action. An entry
// takes its actions from the front and has at most three, so the order decides which ones appear.
constexpr const char *action_ids[] = {"new-window", "preferences", "quit", "pause", "open-folder"};
constexpr const char *action_names[] = {"New Window", "Preferences", "Quit", "Pause", "Open Folder"};

// Makes a name fit for paths and icon names: "Printer Monitor" becomes "printer-monitor". Only
// ASCII capitals are changed, independent of the process locale; other bytes pass through.
std::string lower_dashed(const char *s)
{
    std::string out;
    for (; *s; s++)
        out += *s == ' ' ? '-' : static_cast<char>(*s >= 'A' && *s <= 'Z' ? *s + 32 : *s);
    return out;
}

// Puts arg in place of each "%s" and copies everything else, so "Starts %s when you log in" with
// "Mail" gives "Starts Mail when you log in". It is not printf: other percent signs stay as they
// are, and one at the very end is copied too, since p[1] is then the terminator.
std::string format1(const char *fmt, const std::string &arg)
{
    std::string out;
    for (const char *p = fmt; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

// The names one entry is built from. title is vendor and product with a space between, and binary
// is the dashed title with the entry's index appended.
struct entry_parts {
    std::string vendor, product, title, binary;
};

// Has to make the first draws on a freshly seeded generator, vendor before product.
// bench_entry_name and bench_entry_text both start this way, which is what makes a file's name
// agree with its content. For Orbit, Printer Monitor and index 7, binary is
// "orbit-printer-monitor7".
entry_parts parts_of(rng &r, int i)
{
    entry_parts p;
    p.vendor = r.pick(vendors);
    p.product = r.pick(products);
    p.title = p.vendor + " " + p.product;
    p.binary = lower_dashed(p.title.c_str()) + std::to_string(i);
    return p;
}

/* Sizes shaped like the autostart entries packages install: half of them
 * 200-400 bytes (no translations), a middle band, and a long tail of
 * translated files up to about 12 KiB (median near 400 B, p90 near 5 KiB). */
constexpr size_t largest_entry = 12400;

// Picks a band with one draw and a size within it with a second. Of 100 values of k, 52 give
// 200-400 bytes, 18 give 400-1499, 21 give 1500-5299 and 9 give 5300-12400. With k = 60, for
// instance, the second band applies and a draw of 250 makes the target 650.
size_t target_size(rng &r)
{
    uint32_t k = r.below(100);
    if (k < 52)
        return 200 + r.below(201);
    if (k < 70)
        return 400 + r.below(1100);
    if (k < 91)
        return 1500 + r.below(3800);
    // The added 1 makes largest_entry itself reachable, as below excludes its bound.
    return 5300 + r.below(static_cast<uint32_t>(largest_entry - 5300 + 1));
}

/* Region variants, for a second pass over the locales in the largest files
 * (en_GB, pt_PT, sr@latin and the like). */
constexpr const char *variants[] = {"_GB", "_PT", "@latin", "_AU", "_CA", "_MX", "_HK", "_IN"};

}

// Gives the file name of entry i without building its text. The index ends the stem in both naming
// habits and no product ends in a digit, so two indexes cannot share a name even when they draw
// the same vendor and product.
std::string bench_entry_name(uint64_t seed, int i)
{
    // Mixing the index into the seed gives each entry its own generator, so entry i can be made
    // again alone, without making those before it. bench_entry_text must use the same expression,
    // or names and contents drift apart.
    rng r(seed ^ (static_cast<uint64_t>(i) * 0xd1b54a32d192ed03ULL));
    entry_parts p = parts_of(r, i);
    /* Two naming habits: reverse domain, and plain package names. */
    if (i % 3 == 0)
        return "org." + lower_dashed(p.vendor.c_str()) + "." + lower_dashed(p.product.c_str()) +
               std::to_string(i) + ".desktop";
    return p.binary + ".desktop";
}

// Builds the whole text of entry i in memory. The draws settle the entry's traits first; then
// lines are gathered in separate lists while total tracks the size they will take, translations
// fill the rest up to the target, and the lists are joined in file order. The same seed and index
// give the same bytes.
std::string bench_entry_text(uint64_t seed, int i)
{
    rng r(seed ^ (static_cast<uint64_t>(i) * 0xd1b54a32d192ed03ULL));
    entry_parts p = parts_of(r, i);
    // A goal, not a limit: the required lines go in whatever they add up to, and a MimeType line,
    // the actions or the last block of translations may carry the file past it.
    const size_t target = target_size(r);
    // Small files get no long name, actions or translations. The test also takes in a target of
    // exactly 400 from the second band.
    const bool small = target <= 400;
    const bool crlf = r.percent(10);
    const bool bom = r.percent(2);
    const bool final_eol = !r.percent(8);
    // Goes into each size computed below, so a CRLF file reaches its target with fewer lines than
    // an LF one.
    const size_t eol_len = crlf ? 2 : 1;

    std::string name = p.title;
    // The draw is skipped for small files. That is still repeatable, since small itself follows
    // from earlier draws.
    if (!small && r.percent(6)) /* long enough to be cut, with an en dash near the cut */
        name += " \u2013 background synchronisation for shared folders and devices";
    const std::string comment = format1(r.pick(comments), p.product);

    std::string exec;
    switch (r.below(5)) {
    case 0: exec = "/usr/bin/" + p.binary; break;
    case 1: exec = p.binary + " --background"; break;
    // Takes the first three letters of the vendor for the variable, so Orbit gives "Orb_QUIET=1".
    case 2: exec = "env " + p.vendor.substr(0, 3) + "_QUIET=1 /usr/lib/" + p.binary + "/agent --minimized"; break;
    case 3: exec = "sh -c \"sleep 5 && exec " + p.binary + " --tray\""; break;
    default: exec = "/opt/" + lower_dashed(p.vendor.c_str()) + "/bin/" + p.binary + " --login"; break;
    }
    // Added after the whole command, so in the sh -c form it follows the closing quote.
    exec += r.pick(field_codes);

    /* Hidden: 70% have one, in either spelling; placed early or late. */
    const bool has_hidden = r.percent(70);
    // Drawn even when has_hidden is false, like the placement below, so the presence of the line
    // does not shift the later draws.
    const std::string hidden = std::string("Hidden=") + r.pick(hidden_values);
    const bool hidden_early = r.percent(50);
    const bool exec_early = r.percent(50);
    const bool has_comment = r.percent(85);
    const bool has_actions = !small && r.percent(30);
    const bool action_hidden = has_actions && r.percent(15);
    // Only targets in the top band can pass this test, so about three in ten of the largest files
    // get the line.
    const bool long_mime = target > 5300 && r.percent(30);
    // Starting at a random row keeps files with few translations from all carrying the first
    // languages in the table.
    const size_t first_locale = r.below(locale_count);

    /* The lines every file has, then the usual extra keys while they fit:
     * a small file stays small. */
    std::vector<std::string> head, tail, actions;
    // head comes before the translations and tail after them. Both belong to the [Desktop Entry]
    // group, so a key put in either stays in that group; actions open groups of their own and are
    // kept apart for the end.
    head.push_back("[Desktop Entry]");
    head.push_back("Type=Application");
    if (has_hidden && hidden_early)
        head.push_back(hidden);
    if (exec_early)
        head.push_back("Exec=" + exec);
    head.push_back("Name=" + name);
    // A late Exec or Hidden goes to tail, behind all the translated lines, so a reader has to get
    // through those to find it. When both are late, Exec comes first.
    if (!exec_early)
        tail.push_back("Exec=" + exec);
    if (has_hidden && !hidden_early)
        tail.push_back(hidden);

    // Counts a line end for each line, the last one included. For a file without its final line
    // end, total is therefore one line end too high.
    auto size_of = [eol_len](const std::vector<std::string> &lines) {
        size_t n = 0;
        for (const std::string &l : lines)
            n += l.size() + eol_len;
        return n;
    };
    // 3 is the length of the byte-order mark and 8 that of "Comment=". The comment line is counted
    // here by hand because it joins the file only at the end, between the names and the keywords.
    size_t total = (bom ? 3 : 0) + size_of(head) + size_of(tail) +
                   (has_comment ? comment.size() + 8 + eol_len : 0);

    // The optional lines are all drawn first and tested for room afterwards, so the draws do not
    // depend on which lines fit.
    std::vector<std::string> extras;
    if (r.percent(30))
        extras.push_back("# Installed by the " + lower_dashed(p.title.c_str()) + " package");
    extras.push_back("Icon=" + lower_dashed(p.title.c_str()));
    extras.push_back("Terminal=false");
    if (r.percent(50))
        extras.push_back(std::string("OnlyShowIn=") + r.pick(only_show_in));
    if (r.percent(40))
        extras.push_back(std::string("X-GNOME-Autostart-Phase=") + r.pick(phases));
    // Two draws: half the files have no such line, 40% have it as true and 10% as false.
    if (r.percent(50))
        extras.push_back(std::string("X-GNOME-Autostart-enabled=") + (r.percent(80) ? "true" : "false"));
    if (r.percent(30))
        extras.push_back("NoDisplay=true");
    if (r.percent(40))
        extras.push_back("X-KDE-autostart-after=panel");
    if (r.percent(30))
        extras.push_back("X-GNOME-AutoRestart=true");
    if (r.percent(20))
        extras.push_back("StartupNotify=false");
    // A line that does not fit is passed over, and a shorter one later may still go in. With LF, a
    // total of 280 and a target of 300, "X-KDE-autostart-after=panel" needs 28 bytes and is
    // skipped, while "StartupNotify=false" needs 20 and fills the file exactly.
    for (std::string &l : extras) {
        if (total + l.size() + eol_len > target)
            continue;
        total += l.size() + eol_len;
        // The package comment goes above the group header, so in such files "[Desktop Entry]" is
        // not the first line.
        if (l[0] == '#')
            head.insert(head.begin(), l);
        else
            tail.push_back(l);
    }
    if (long_mime) {
        std::string mime = "MimeType=";
        const char *types[] = {"text/plain;", "image/png;", "image/jpeg;", "application/x-extension-fcstd;",
                               "inode/directory;", "x-scheme-handler/" };
        // Asks for 500 to 1999 bytes. The loop stops at the first type that reaches this, so the
        // line can run over by part of one type.
        size_t want = 500 + r.below(1500);
        for (size_t k = 0; mime.size() < want; k++) {
            mime += types[k % 6];
            // The sixth type is an unfinished prefix. The counter completes it and keeps the
            // handlers distinct: app5 in the first round, app11 in the second.
            if (k % 6 == 5)
                mime += "app" + std::to_string(k) + ";";
        }
        total += mime.size() + eol_len;
        tail.push_back(mime);
    }

    if (has_actions) {
        size_t n = 1 + r.below(3);
        std::string list = "Actions=";
        // Lists the same first n ids that get groups below, so each id named has its group. With n
        // = 2 the line is "Actions=new-window;preferences;".
        for (size_t a = 0; a < n; a++)
            list += std::string(action_ids[a]) + ";";
        tail.push_back(list);
        total += list.size() + eol_len;
        for (size_t a = 0; a < n; a++) {
            // An empty line parts the group from what precedes it. It still takes a line end,
            // which size_of counts.
            actions.push_back("");
            actions.push_back(std::string("[Desktop Action ") + action_ids[a] + "]");
            actions.push_back(std::string("Name=") + action_names[a]);
            actions.push_back(std::string("Name[de]=") + action_names[a] + " (de)");
            actions.push_back("Exec=" + p.binary + " --" + action_ids[a]);
            // This Hidden belongs to the action's group, not to [Desktop Entry], so it says
            // nothing about the entry's own state. At most the first action has one.
            if (action_hidden && a == 0)
                actions.push_back("Hidden=true");
        }
        total += size_of(actions);
    }

    /* Translations, one locale at a time, until the target size: blocks of
     * Name[xx]=, GenericName[xx]=, Comment[xx]= and Keywords[xx]= lines, as
     * translation tools merge them. */
    std::vector<std::string> names, generics, comment_lines, keywords;
    // Runs while total is below the target, so the last block may step over it. The bound of two
    // passes ends the loop when even all locales with their variants are not enough.
    for (size_t k = 0; !small && k < 2 * locale_count && total < target; k++) {
        // Wraps round the table: from the last row, the next block uses the first one.
        const locale_text &loc = locales[(first_locale + k) % locale_count];
        std::string code = loc.code;
        // In the second pass each code gets a suffix, so its keys do not repeat those of the first
        // pass. At k = 39, where that pass begins, 39 % 8 picks "_IN", and a "de" row becomes
        // "de_IN".
        if (k >= locale_count)
            code += variants[k % (sizeof variants / sizeof variants[0])];
        std::string lines[4] = {
            "Name[" + code + "]=" + p.vendor + " " + loc.generic,
            "GenericName[" + code + "]=" + loc.generic,
            has_comment ? "Comment[" + code + "]=" + format1(loc.starts, p.title) : std::string(),
            "Keywords[" + code + "]=" + lower_dashed(p.product.c_str()) + ";autostart;" + code + ";",
        };
        size_t add = 0;
        // Without a comment the third line is empty. It counts as nothing here and is not added
        // below, so it leaves no blank line in the file.
        for (const std::string &l : lines)
            add += l.empty() ? 0 : l.size() + eol_len;
        // Tested before anything is added, so a block goes in whole or not at all, and
        // translations cannot take the file past largest_entry.
        if (total + add > largest_entry)
            break;
        names.push_back(lines[0]);
        generics.push_back(lines[1]);
        if (has_comment)
            comment_lines.push_back(lines[2]);
        keywords.push_back(lines[3]);
        total += add;
    }

    // Joins the lists by key, not by locale: all names, then generic names, comments and keywords.
    // The actions must come last, because any key after an action's header would belong to that
    // action.
    std::vector<std::string> all = head;
    all.insert(all.end(), names.begin(), names.end());
    all.insert(all.end(), generics.begin(), generics.end());
    if (has_comment) {
        all.push_back("Comment=" + comment);
        all.insert(all.end(), comment_lines.begin(), comment_lines.end());
    }
    all.insert(all.end(), keywords.begin(), keywords.end());
    all.insert(all.end(), tail.begin(), tail.end());
    all.insert(all.end(), actions.begin(), actions.end());

    // The UTF-8 byte-order mark, placed directly before the first line, be that the header or a
    // package comment.
    std::string text = bom ? "\xef\xbb\xbf" : "";
    const char *eol = crlf ? "\r\n" : "\n";
    for (size_t k = 0; k < all.size(); k++) {
        text += all[k];
        if (k + 1 < all.size() || final_eol)
            text += eol;
    }
    /* The smallest files: pad with a comment line up to 200 bytes. */
    if (text.size() < 200) {
        // Without this line end the padding would continue the last key's value instead of being a
        // comment. A padded file thus ends with a line end even when final_eol is false.
        if (!final_eol)
            text += eol;
        // The dashes make up the shortfall, and "# " and the line end come on top: 190 bytes with
        // LF get 10 dashes and end at 203. The line end added just above can already bring the
        // text to 200, in which case one dash is used.
        std::string pad = "# " + std::string(text.size() < 200 ? 200 - text.size() : 1, '-');
        text += pad;
        text += eol;
    }
    return text;
}

namespace {

// Creates or overwrites the file and writes until nothing is left, since write may take fewer
// bytes than offered. Empty text gives an empty file. After a failure, what was written so far
// stays on disk.
bool write_whole(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *p = text.data();
    size_t left = text.size();
    while (left) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as failure too; otherwise the loop could repeat without making
        // progress.
        if (n <= 0) {
            close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Some file systems report a write error only at close, so its result counts.
    return close(fd) == 0;
}

}

// Creates the directories, writes count entries while adding up their sizes, then picks the entry
// to switch. It returns false after printing the reason, and files already written stay. The
// generated flag and the middle entry are set only once all entries are written.
bool bench_generate(const std::string &config_home, int count, bench_tree *out)
{
    out->config_home = config_home;
    out->autostart = config_home + "/autostart";
    out->count = count;
    out->bytes = 0;
    out->largest = 0;
    // Makes one level at a time, so the parent of config_home must exist. A directory already
    // there is accepted with whatever it holds.
    if ((mkdir(config_home.c_str(), 0755) != 0 && errno != EEXIST) ||
        (mkdir(out->autostart.c_str(), 0755) != 0 && errno != EEXIST)) {
        fprintf(stderr, "bolvi_bench: cannot create %s: %s\n", out->autostart.c_str(), strerror(errno));
        return false;
    }
    for (int i = 0; i < count; i++) {
        std::string text = bench_entry_text(bench_seed, i);
        std::string path = out->autostart + "/" + bench_entry_name(bench_seed, i);
        if (!write_whole(path, text)) {
            fprintf(stderr, "bolvi_bench: cannot write %s: %s\n", path.c_str(), strerror(errno));
            return false;
        }
        out->bytes += text.size();
        if (text.size() > out->largest)
            out->largest = text.size();
    }

    /* The entry to switch: the middle one in the order the directory
     * yields its names, which is the order both walks see. */
    std::vector<std::string> order;
    if (DIR *d = opendir(out->autostart.c_str())) {
        while (const struct dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                order.push_back(e->d_name);
        }
        closedir(d);
    }
    // Also the outcome for a count of 0 in a fresh directory, and of a directory that cannot be
    // opened. The check has to precede the indexing below.
    if (order.empty()) {
        fprintf(stderr, "bolvi_bench: %s is empty\n", out->autostart.c_str());
        return false;
    }
    // With five names this is index 2, the true middle; with four it is also index 2, the later of
    // the two in the centre.
    out->middle = order[order.size() / 2];
    // The directory's order says nothing about indexes, so the names are made again until one
    // matches, and the text is then rebuilt from that index instead of being read back from disk.
    for (int i = 0; i < count; i++) {
        if (bench_entry_name(bench_seed, i) == out->middle)
            out->middle_text = bench_entry_text(bench_seed, i);
    }
    out->generated = true;
    return true;
}

// Fills the tree with copies of the entry files in from instead of generated ones, and counts them
// and their sizes the same way. It chooses no entry to switch: middle and middle_text are left as
// the caller had them.
bool bench_copy_files(const std::string &from, const std::string &config_home, bench_tree *out)
{
    out->config_home = config_home;
    out->autostart = config_home + "/autostart";
    out->count = 0;
    out->bytes = 0;
    out->largest = 0;
    out->generated = false;
    if ((mkdir(config_home.c_str(), 0755) != 0 && errno != EEXIST) ||
        (mkdir(out->autostart.c_str(), 0755) != 0 && errno != EEXIST)) {
        fprintf(stderr, "bolvi_bench: cannot create %s: %s\n", out->autostart.c_str(), strerror(errno));
        return false;
    }
    DIR *d = opendir(from.c_str());
    if (!d) {
        fprintf(stderr, "bolvi_bench: cannot read %s: %s\n", from.c_str(), strerror(errno));
        return false;
    }
    bool ok = true;
    while (const struct dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        // The same names the listing accepts, so count matches what a listing of the copy will
        // consider. The length test guards the pointer arithmetic.
        if (e->d_name[0] == '.' || len < 8 || strcmp(e->d_name + len - 8, ".desktop") != 0)
            continue;
        // O_NOFOLLOW makes the open fail on a symbolic link, which is then skipped like any other
        // file that cannot be opened, not reported as an error.
        int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // Checks the open descriptor instead of the name, so the type is that of the very file
        // about to be read. The descriptor may be open when this fails, hence the close inside.
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        std::string text;
        char buf[16384];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        close(fd);
        // n is 0 after a complete read and negative after an error, so a partly read file is not
        // written out. A failure ends the copying, but the files copied before it remain.
        if (n < 0 || !write_whole(out->autostart + "/" + e->d_name, text)) {
            fprintf(stderr, "bolvi_bench: cannot copy %s/%s: %s\n", from.c_str(), e->d_name, strerror(errno));
            ok = false;
            break;
        }
        out->count++;
        out->bytes += text.size();
        if (text.size() > out->largest)
            out->largest = text.size();
    }
    closedir(d);
    // Finding nothing to copy is a failure of its own; ok is tested first so that a copy error
    // already reported does not bring a second message.
    if (ok && out->count == 0) {
        fprintf(stderr, "bolvi_bench: no entry files in %s\n", from.c_str());
        ok = false;
    }
    return ok;
}

void bench_remove_tree(const std::string &path)
{
    // FTW_DEPTH visits a directory after its contents, which remove needs because it takes only
    // empty directories. FTW_PHYS keeps the walk from following symbolic links, so a link is
    // removed and its target is left alone. The callback returns 0 whatever remove gives, so the
    // walk goes on after a failure.
    nftw(path.c_str(),
         [](const char *p, const struct stat *, int, struct FTW *) { return remove(p) == 0 ? 0 : 0; },
         16, FTW_DEPTH | FTW_PHYS);
}
