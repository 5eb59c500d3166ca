/* SPDX-License-Identifier: MIT */
/*
 * Feeds saved inputs to a fuzz target, so CTest replays the seed corpus in
 * every build. Each argument is a file, or a directory whose regular files
 * are fed in name order; a missing one is passed over with a note of the
 * part skipped. Fails when nothing at all was fed, which means the paths
 * are wrong.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

/* The input being fed, named when a check aborts. */
char current[4096];

void on_abort(int)
{
    const char note[] = "replay: the failing input is ";
    if (write(2, note, sizeof note - 1) < 0 || write(2, current, strlen(current)) < 0 || write(2, "\n", 1) < 0) {
    }
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

bool is_regular(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void feed(const std::string &path)
{
    snprintf(current, sizeof current, "%s", path.c_str());
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

}

int main(int argc, char **argv)
{
    signal(SIGABRT, on_abort);
    size_t fed = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        std::vector<std::string> files;
        if (DIR *d = opendir(arg.c_str())) {
            while (const dirent *e = readdir(d)) {
                std::string path = arg + "/" + e->d_name;
                if (is_regular(path))
                    files.push_back(path);
            }
            closedir(d);
            std::sort(files.begin(), files.end());
        } else if (is_regular(arg)) {
            files.push_back(arg);
        } else {
            /* A line for the summary of the run (tests/ctest_summary.py). */
            std::printf("skipped: the inputs in %s, which is missing\n", arg.c_str());
        }
        for (const auto &f : files)
            feed(f);
        fed += files.size();
    }
    std::printf("replay: %zu inputs fed, none failed a check\n", fed);
    return fed ? 0 : 1;
}
