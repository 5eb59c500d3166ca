/* SPDX-License-Identifier: MIT */
/* Runs each pytest file of the Python module against the library just built,
 * inside the private /etc of the C tests, with a fresh user directory. Built
 * again for the settings window's tests, with their own directory, files,
 * suite name and interpreter (BOLVI_PYTEST_FILES, BOLVI_PYTEST_SUITE, and
 * BOLVI_PYTEST_GTK: an interpreter with GTK 4 and libadwaita too). */
#include "support/fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef BOLVI_PYTEST_FILES
#define BOLVI_PYTEST_FILES                                                                                   \
    "test_listing.py", "test_switching.py", "test_errors.py", "test_leaks.py", "test_threads.py",          \
        "test_package.py", "test_watch.py"
#endif
#ifndef BOLVI_PYTEST_SUITE
#define BOLVI_PYTEST_SUITE Module
#endif
#ifdef BOLVI_PYTEST_GTK
#define BOLVI_PYTEST_NEEDS                                                                                   \
    "no python3 with pytest, PyGObject, GTK 4 and libadwaita (python3-pytest, python3-gi, gir1.2-gtk-4.0, "   \
    "gir1.2-adw-1; scripts/install-deps.sh installs them)"
#else
#define BOLVI_PYTEST_NEEDS "no python3 with pytest (Debian's python3-pytest; scripts/install-deps.sh installs it)"
#endif

namespace {

/* The variable that tells the pytest files they run in the private /etc:
 * its value is the device of that /etc, which they check again. */
constexpr const char *private_marker = "BOLVI_TEST_PRIVATE_ETC";

int run_pytest(const std::string &file)
{
    std::string dir = BOLVI_PYTEST_DIR;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        std::string path = dir + "/" + file;
        /* pytest's temporary directories go into the private home too. */
        std::string basetemp = std::string("--basetemp=") + getenv("HOME") + "/pytest";
        const char *argv[] = {BOLVI_PYTEST_PYTHON, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider",
                              basetemp.c_str(), path.c_str(), nullptr};
        execv(argv[0], const_cast<char **>(argv));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Python : public ::testing::TestWithParam<const char *> {};

TEST_P(Python, Pytest)
{
    std::string file = GetParam();
    std::string sanitize = std::string(",") + BOLVI_SANITIZE + ",";
    if (sanitize.find(",thread,") != std::string::npos)
        GTEST_SKIP() << "library built with ThreadSanitizer, which can't watch an interpreter it did not "
                        "build; the other builds run these tests";
    if (file == "test_leaks.py" && !*BOLVI_ALLOC_PRELOAD_FILE)
        GTEST_SKIP() << "library built with sanitizers (" << BOLVI_SANITIZE
                     << "), whose allocator can't share a process with the allocation counter; "
                        "the plain build runs this test";
    if (!*BOLVI_PYTEST_PYTHON)
        GTEST_SKIP() << BOLVI_PYTEST_NEEDS;
    bt::in_private_etc([&] {
        struct stat etc;
        ASSERT_EQ(stat("/etc", &etc), 0);
        bt::TempDir home;
        bt::make_dirs(home / "config/autostart");
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("BOLVI_LIBRARY", BOLVI_LIBRARY_FILE, 1);
        setenv("BOLVI_HEADER", BOLVI_HEADER_FILE, 1);
        setenv("BOLVI_TOOL", BOLVI_TOOL_FILE, 1);
        setenv("BOLVI_CORPUS_DIR", bt::corpus_dir().c_str(), 1);
        setenv("PYTHONPATH", BOLVI_PYTHON_DIR, 1);
        setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
        unsetenv("LD_PRELOAD");
        unsetenv("BOLVI_ALLOC_PRELOAD");
        if (*BOLVI_SANITIZER_PRELOAD) {
            /* The interpreter's own leaks are not the library's. */
            setenv("LD_PRELOAD", BOLVI_SANITIZER_PRELOAD, 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        } else if (file == "test_leaks.py") {
            setenv("LD_PRELOAD", BOLVI_ALLOC_PRELOAD_FILE, 1);
            setenv("BOLVI_ALLOC_PRELOAD", BOLVI_ALLOC_PRELOAD_FILE, 1);
        }
        setenv(private_marker, std::to_string(static_cast<unsigned long long>(etc.st_dev)).c_str(), 1);
        std::string outcome = home / "outcome";
        setenv("BOLVI_PYTEST_OUTCOME", outcome.c_str(), 1);
        int status = run_pytest(file);
        ASSERT_EQ(status, 0) << "python3 -m pytest " << file << " failed (see its output above)";
        /* The first line is how many tests passed, then one per skipped test. */
        std::string text = bt::read_file(outcome);
        size_t end = text.find('\n');
        ASSERT_NE(end, std::string::npos) << "pytest left no outcome in " << outcome;
        std::string skipped = text.substr(end + 1);
        if (std::strtoul(text.c_str(), nullptr, 10) == 0)
            GTEST_SKIP() << "every test of " << file << " skipped:\n" << skipped;
        /* One line each, for the summary of the run (tests/ctest_summary.py). */
        for (size_t at = 0, end; (end = skipped.find('\n', at)) != std::string::npos; at = end + 1)
            std::printf("skipped: %s\n", skipped.substr(at, end - at).c_str());
    });
}

INSTANTIATE_TEST_SUITE_P(BOLVI_PYTEST_SUITE, Python, ::testing::Values(BOLVI_PYTEST_FILES),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param + 5; /* past "test_" */
                             return name.substr(0, name.size() - 3);
                         });

}
