/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/* The declarations as a C++ host sees them. */
static_assert(std::is_same<decltype(&bolvi_list), char *(*)()>::value, "bolvi_list");
static_assert(std::is_same<decltype(&bolvi_set_enabled), int (*)(const char *, int)>::value, "bolvi_set_enabled");
static_assert(std::is_same<decltype(&bolvi_last_error), const char *(*)()>::value, "bolvi_last_error");
static_assert(std::is_same<decltype(&bolvi_free_string), void (*)(char *)>::value, "bolvi_free_string");

namespace {

/* What the shared object's dynamic section and symbol table say. */
struct DynamicInfo {
    std::map<std::string, unsigned> exported;   /* defined global symbols and their types */
    std::string soname;
    std::vector<std::string> needed;            /* the libraries it is linked against */
    std::vector<std::string> runpath;           /* DT_RUNPATH and DT_RPATH, each split at ':' */
};

class ElfImage {
public:
    explicit ElfImage(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    bool get(size_t off, T *out) const
    {
        if (off > bytes_.size() || bytes_.size() - off < sizeof(T))
            return false;
        memcpy(out, bytes_.data() + off, sizeof(T));
        return true;
    }

    std::string str(const Elf64_Shdr &strtab, size_t off) const
    {
        if (off >= strtab.sh_size || strtab.sh_offset + off >= bytes_.size())
            return "";
        return std::string(bytes_.c_str() + strtab.sh_offset + off);
    }

private:
    std::string bytes_;
};

DynamicInfo read_dynamic(const std::string &path)
{
    DynamicInfo info;
    ElfImage img(bt::read_file(path));
    Elf64_Ehdr eh;
    if (!img.get(0, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return info;
    }
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        EXPECT_TRUE(img.get(eh.e_shoff + i * eh.e_shentsize, &sh)) << "section " << i;
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type == SHT_DYNSYM) {
            const Elf64_Shdr names = section(sh.sh_link);
            for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                if (!img.get(sh.sh_offset + off, &sym)) {
                    ADD_FAILURE() << "symbol table runs past the end of the file";
                    return info;
                }
                if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                    continue;
                std::string name = img.str(names, sym.st_name);
                /* The version node itself is listed as an absolute symbol. */
                if (sym.st_shndx == SHN_ABS && name.rfind("BOLVI_", 0) == 0)
                    continue;
                info.exported[name] = ELF64_ST_TYPE(sym.st_info);
            }
        } else if (sh.sh_type == SHT_DYNAMIC) {
            const Elf64_Shdr names = section(sh.sh_link);
            for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn dyn;
                if (!img.get(sh.sh_offset + off, &dyn)) {
                    ADD_FAILURE() << "dynamic section runs past the end of the file";
                    return info;
                }
                if (dyn.d_tag == DT_SONAME)
                    info.soname = img.str(names, dyn.d_un.d_val);
                if (dyn.d_tag == DT_NEEDED)
                    info.needed.push_back(img.str(names, dyn.d_un.d_val));
                if (dyn.d_tag == DT_RUNPATH || dyn.d_tag == DT_RPATH) {
                    const std::string path = img.str(names, dyn.d_un.d_val);
                    for (size_t start = 0;;) {
                        const size_t colon = path.find(':', start);
                        info.runpath.push_back(path.substr(start, colon - start));
                        if (colon == std::string::npos)
                            break;
                        start = colon + 1;
                    }
                }
            }
        }
    }
    return info;
}

}

TEST(SharedObject, ExportsOnlyTheFourFunctionsUnderItsSoname)
{
    DynamicInfo info = read_dynamic(BOLVI_LIBRARY_FILE);
    EXPECT_EQ(info.soname, "libbolvi.so.0");
    const std::map<std::string, unsigned> expected = {
        {"bolvi_free_string", STT_FUNC},
        {"bolvi_last_error", STT_FUNC},
        {"bolvi_list", STT_FUNC},
        {"bolvi_set_enabled", STT_FUNC},
    };
    EXPECT_EQ(info.exported, expected);
}

namespace {

/* Libraries beyond the C library (and its loader), the yyjson runtime and,
 * for the tool, libbolvi itself. */
[[maybe_unused]] std::vector<std::string> extra_needed(const std::string &path, bool tool)
{
    std::vector<std::string> extra;
    for (const std::string &lib : read_dynamic(path).needed) {
        if (lib == "libc.so.6" || lib.rfind("ld-linux", 0) == 0 || lib.rfind("libyyjson.so", 0) == 0 ||
            (tool && lib == "libbolvi.so.0"))
            continue;
        extra.push_back(lib);
    }
    return extra;
}

}

/* Loading the library, or starting the tool, brings in no C++ runtime: only
 * the C library and yyjson. The tool loads libsystemd itself when it asks
 * the user manager, and so does not need it to start. */
TEST(SharedObject, NeedsOnlyTheCLibraryAndYyjson)
{
#ifdef BOLVI_SANITIZED
    GTEST_SKIP() << "a sanitizer build links its own runtime libraries";
#else
    const DynamicInfo lib = read_dynamic(BOLVI_LIBRARY_FILE);
    EXPECT_NE(std::find(lib.needed.begin(), lib.needed.end(), "libc.so.6"), lib.needed.end());
    EXPECT_EQ(extra_needed(BOLVI_LIBRARY_FILE, false), std::vector<std::string>{});
    EXPECT_EQ(extra_needed(BOLVI_TOOL_FILE, true), std::vector<std::string>{});
    const std::vector<std::string> tool = read_dynamic(BOLVI_TOOL_FILE).needed;
    EXPECT_NE(std::find(tool.begin(), tool.end(), "libbolvi.so.0"), tool.end());
    EXPECT_EQ(std::find(tool.begin(), tool.end(), "libsystemd.so.0"), tool.end());
#endif
}

/* The tool in the build tree finds the library just built, and looks in no
 * other place: every element of its RUNPATH is a directory named in full,
 * or from the tool's own ("$ORIGIN/...", as a package build links it so
 * that its bytes do not depend on where it was built), none empty (which
 * the loader would read as the current directory). */
TEST(SharedObject, BuildTreeToolSearchesOnlyTheLibrarysDirectory)
{
    const DynamicInfo tool = read_dynamic(BOLVI_TOOL_FILE);
    ASSERT_FALSE(tool.runpath.empty()) << BOLVI_TOOL_FILE << " has no RUNPATH";
    struct stat lib;
    ASSERT_EQ(stat(BOLVI_LIBRARY_FILE, &lib), 0);
    const std::string tool_file = BOLVI_TOOL_FILE;
    const std::string origin = tool_file.substr(0, tool_file.rfind('/'));
    bool finds_library = false;
    for (std::string dir : tool.runpath) {
        SCOPED_TRACE("RUNPATH element '" + dir + "'");
        ASSERT_FALSE(dir.empty());
        if (dir.rfind("$ORIGIN/", 0) == 0)
            dir = origin + dir.substr(7);
        EXPECT_EQ(dir[0], '/');
        struct stat st;
        EXPECT_TRUE(stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        struct stat found;
        if (stat((dir + "/libbolvi.so.0").c_str(), &found) == 0 && found.st_ino == lib.st_ino &&
            found.st_dev == lib.st_dev)
            finds_library = true;
    }
    EXPECT_TRUE(finds_library) << "no element of the RUNPATH holds " << BOLVI_LIBRARY_FILE;
}
