/* SPDX-License-Identifier: MIT */
/* What the switch tests share: a sandbox with a private /etc and user
 * directory, the listing parsed, and the state of a file that a switch must
 * or must not touch. */
#pragma once

#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sw {

struct Entry {
    std::string id, name, command;
    bool enabled;
    bool operator==(const Entry &o) const
    {
        return id == o.id && name == o.name && command == o.command && enabled == o.enabled;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.id << " " << e.name << " [" << e.command << "] " << (e.enabled ? "on" : "off") << "}";
}

inline std::vector<Entry> list_entries()
{
    std::vector<Entry> entries;
    char *json = bolvi_list();
    EXPECT_NE(json, nullptr);
    if (!json)
        return entries;
    yyjson_doc *doc = yyjson_read(json, strlen(json), 0);
    bolvi_free_string(json);
    EXPECT_NE(doc, nullptr);
    yyjson_val *root = yyjson_doc_get_root(doc);
    size_t idx, max;
    yyjson_val *obj;
    yyjson_arr_foreach(root, idx, max, obj)
    {
        auto str = [obj](const char *key) {
            const char *s = yyjson_get_str(yyjson_obj_get(obj, key));
            return std::string(s ? s : "");
        };
        entries.push_back({str("id"), str("name"), str("command"), yyjson_get_bool(yyjson_obj_get(obj, "enabled"))});
    }
    yyjson_doc_free(doc);
    return entries;
}

inline std::vector<Entry> by_name(std::vector<Entry> v)
{
    std::sort(v.begin(), v.end(), [](const Entry &x, const Entry &y) { return x.name < y.name; });
    return v;
}

inline std::string read_msg(const std::string &path)
{
    return "xdg: read '" + path + "' failed";
}

/* The causes of permission refused: of a system entry, and of a file in
 * the user directory. */
inline const std::string needs_admin = "needs admin for system dirs";
inline const std::string permission_denied = "permission denied";

/* The write message, with the cause it gives. */
inline std::string write_msg(const std::string &path, const std::string &cause)
{
    return "xdg: write '" + path + "' failed (" + cause + ")";
}

/* What a switch that must not touch a file could change about it. The
 * modification time is set far in the past first, so any write shows. */
struct FileState {
    std::string bytes;
    ino_t ino;
    nlink_t nlink;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    long long mtime_s, mtime_ns;
};

inline void age(const std::string &path)
{
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path << ": " << strerror(errno);
}

inline FileState state_of(const std::string &path)
{
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {bt::read_file(path), st.st_ino, st.st_nlink, st.st_mode, st.st_uid, st.st_gid,
            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

/* The file as it was. A failed write may have touched the modification time
 * while putting the old text back, so that is compared only on request. */
inline void expect_untouched(const FileState &before, const std::string &path, bool with_mtime = true)
{
    FileState now = state_of(path);
    EXPECT_EQ(now.bytes, before.bytes) << path;
    EXPECT_EQ(now.ino, before.ino) << path;
    EXPECT_EQ(now.nlink, before.nlink) << path;
    EXPECT_EQ(now.mode, before.mode) << path;
    EXPECT_EQ(now.uid, before.uid) << path;
    EXPECT_EQ(now.gid, before.gid) << path;
    if (with_mtime) {
        EXPECT_EQ(now.mtime_s, before.mtime_s) << path;
        EXPECT_EQ(now.mtime_ns, before.mtime_ns) << path;
    }
}

/* A private /etc (system autostart directory empty) and a user directory of
 * our own: cfg is XDG_CONFIG_HOME, dir its autostart directory. rights as
 * bt::in_private_etc takes them. */
struct Sandbox {
    std::string cfg, dir;
};

template <typename F>
void in_sandbox(F body, bt::Rights rights = bt::Rights::user)
{
    bt::in_private_etc(
        [&body] {
            bt::TempDir cfg;
            bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
            Sandbox box{cfg.path(), cfg / "autostart"};
            bt::make_dirs(box.dir);
            body(box);
        },
        rights);
}

constexpr const char sys_dir[] = "/etc/xdg/autostart";

}
