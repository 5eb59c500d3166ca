/* SPDX-License-Identifier: MIT */
#include "model/systemd_lib.h"
#include "model/format.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

// The outcome of the single attempt at loading. ok is set last, once each pointer in table is
// filled, so table may be used only while ok is true; otherwise why holds the reason.
struct loaded {
    cli_systemd_lib table;
    bool ok;
    char why[512];
};

loaded lib;
// Makes load run once in the process: a thread that comes meanwhile waits for it to end, and a
// failure is kept, not tried again.
pthread_once_t lib_once = PTHREAD_ONCE_INIT;

void load()
{
    // RTLD_NOW resolves the library's symbols here, so that an unresolved one fails now and not in
    // a later call.
    void *handle = dlopen(cli_systemd_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        cli_format(lib.why, sizeof lib.why, "%s can't be loaded: %s", cli_systemd_soname, dlerror());
        return;
    }
    /* dlsym gives each function's address as a void *, which POSIX lets
     * be turned back into the function's own pointer type. */
    static_assert(sizeof(void *) == sizeof(&sd_bus_open_user), "a function's address fits in a void *");
#define CLI_SYSTEMD_RESOLVE(name)                                                                                  \
    {                                                                                                              \
        void *f = dlsym(handle, "sd_" #name);                                                                      \
        if (!f) {                                                                                                  \
            cli_format(lib.why, sizeof lib.why, "%s can't be used: it has no %s", cli_systemd_soname, "sd_" #name); \
            dlclose(handle);                                                                                       \
            return;                                                                                                \
        }                                                                                                          \
        lib.table.name = reinterpret_cast<decltype(lib.table.name)>(f);                                           \
    }
    // One block for each name; the first function not found ends the load with ok still false. On
    // success the handle stays open, since the table's pointers lead into the library.
    CLI_SYSTEMD_FUNCTIONS(CLI_SYSTEMD_RESOLVE)
#undef CLI_SYSTEMD_RESOLVE
    lib.ok = true;
}

}

const cli_systemd_lib *cli_systemd_load(char *why, size_t why_size)
{
    (void)pthread_once(&lib_once, load);
    if (!lib.ok) {
        cli_format(why, why_size, "%s", lib.why);
        return nullptr;
    }
    return &lib.table;
}
