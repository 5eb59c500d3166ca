/* SPDX-License-Identifier: MIT */
/* Whole-file helpers. None records an error text. */
#pragma once

#include <cstddef>

namespace zu {
/* The least room a read of a file is given. */
constexpr std::size_t read_chunk = 4096;
/* Links followed in one resolution before it is taken for a loop: the
 * kernel's own bound. */
constexpr int links_max = 40;
}

/* New malloc copy of s; NULL when s is NULL or memory is short. */
char *zu_strdup(const char *s);

/* How zu_path_regular_at follows a link. */
enum zu_follow_by {
    /* The kernel's openat2 with RESOLVE_NO_MAGICLINKS where it has one,
     * else zu_path_walk_at. */
    zu_follow_kernel_or_walk,
    /* zu_path_walk_at alone, whatever the kernel has: the tests hold it to
     * the cases the kernel's resolution meets. */
    zu_follow_walk,
};

/* A descriptor that reaches the regular file `name` in dir_fd without
 * opening it (O_PATH), the file's status in *st: nothing but a regular file
 * is ever opened for reading or writing, even for a moment, so no FIFO,
 * socket or device sees an open. A link is followed only when `follow` is
 * set, and then never through a magic link (/proc/PID/fd/N, cwd, root,
 * exe and the like), which would reach whatever the calling process holds
 * open, be it a file in a folder the caller may not search or a memfd that
 * no path names: the kernel lets a process follow its own, whatever its
 * file-system identity. A file on a pseudo file system (proc, sysfs and the
 * like, whose files say what the reader may see, not what is stored) is
 * refused too. -1 with errno on failure: ELOOP for a link not followed or
 * more than zu::links_max links, EINVAL for any other kind of file, EPERM
 * for a magic link or a pseudo file system's file. */
int zu_path_regular_at(int dir_fd, const char *name, int follow, struct stat *st,
                       zu_follow_by by = zu_follow_kernel_or_walk);

/* Resolves `name` in dir_fd, following every link, by a walk of its own:
 * each component is reached with O_PATH and O_NOFOLLOW, from "/" for
 * absolute text and from the link's own directory for relative text, and
 * the whole path is refused (EPERM) as soon as one component lies on a
 * pseudo file system; a link's text is read and walked in the same way, at
 * most zu::links_max of them (then ELOOP). So no magic link is ever
 * followed, the kernel never resolving more than one name at a time. "."
 * and ".." are the kernel's, empty components are skipped, a trailing
 * slash asks for a directory (ENOTDIR), and what is left of the path,
 * links spliced in, must fit in PATH_MAX (ENAMETOOLONG). An O_PATH
 * descriptor of whatever the path ends on, or -1 with errno. */
int zu_path_walk_at(int dir_fd, const char *name);

/* Opens the directory at path (absolute, or relative to the working
 * directory) for reading its names, following links as zu_path_regular_at
 * does: never through a magic link (a user's "autostart" pointing at
 * /proc/self/cwd or /proc/self/fd/N would list a folder the caller holds
 * open), and never onto a pseudo file system (EPERM). -1 with errno on
 * failure (ENOTDIR for anything but a directory). */
int zu_dir_open(const char *path);

/* Opens the file that zu_path_regular_at reached as path_fd, from dir_fd,
 * name and follow as given to it, *st what it saw; flags are O_RDONLY or
 * O_RDWR, O_CLOEXEC added. The permissions of the calling thread's
 * file-system identity decide, as for any open. Through /proc/self/fd where
 * /proc is the kernel's procfs: then the very file of path_fd is opened.
 * Else (a chroot or an image builder without /proc) by the name again,
 * without following the last component (a followed link's target through
 * the walk of zu_path_walk_at, so no magic link either), with O_NONBLOCK so
 * that a FIFO put there meanwhile is not waited on, and the file opened
 * must be the one *st describes (device and inode), else it is closed
 * unread and the result is ENOENT: the file was replaced, look again.
 * O_NONBLOCK is cleared on what is returned. -1 with errno on failure. */
int zu_reopen(int path_fd, int dir_fd, const char *name, int follow, const struct stat *st, int flags);

/* Reads what is left of fd, to its end, into buf, replacing its content;
 * buf keeps its block between calls so a caller reading many files
 * allocates once. 1 on success; 0 with buf empty on a read error, when
 * memory runs out (errno ENOMEM) or when there is more than max bytes
 * (errno EFBIG). With short_read_ends, a read that returns fewer bytes than
 * asked ends the file, sparing the read that would return none: for a
 * regular file read as a snapshot, where only a signal could make a read
 * short before the end. */
int zu_read_fd_buf(int fd, struct zu_buf *buf, size_t max, int short_read_ends = 0);

/* The same, onto the end of what buf holds; max bounds the bytes added. On
 * failure buf holds what it held before. */
int zu_read_fd_append(int fd, struct zu_buf *buf, size_t max, int short_read_ends = 0);
