/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <elf.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

/* The declarations as a C++ host sees them. */
static_assert(std::is_same<decltype(&bolvi_list), char *(*)()>::value, "bolvi_list");
static_assert(std::is_same<decltype(&bolvi_set_enabled), int (*)(const char *, int)>::value, "bolvi_set_enabled");
static_assert(std::is_same<decltype(&bolvi_last_error), const char *(*)()>::value, "bolvi_last_error");
// The parameter is not const, so handing it the const char * from bolvi_last_error() does not
// compile.
static_assert(std::is_same<decltype(&bolvi_free_string), void (*)(char *)>::value, "bolvi_free_string");

namespace {

/* What the shared object's dynamic section and symbol table say. */
struct DynamicInfo {
    std::map<std::string, unsigned> exported;   /* defined global symbols and their types */
    std::string soname;
};

// Holds the whole file in memory; offsets taken from the file are checked against its size before
// anything is read there.
class ElfImage {
public:
    explicit ElfImage(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    bool get(size_t off, T *out) const
    {
        // The first test keeps the subtraction from wrapping. With 100 bytes, a 24-byte symbol at
        // 90 is refused, since only 10 are left.
        if (off > bytes_.size() || bytes_.size() - off < sizeof(T))
            return false;
        // Copied rather than cast, as the offset need not be aligned for T.
        memcpy(out, bytes_.data() + off, sizeof(T));
        return true;
    }

    std::string str(const Elf64_Shdr &strtab, size_t off) const
    {
        if (off >= strtab.sh_size || strtab.sh_offset + off >= bytes_.size())
            return "";
        // A name with no NUL of its own still ends at the terminator that c_str() puts after the
        // last byte.
        return std::string(bytes_.c_str() + strtab.sh_offset + off);
    }

private:
    std::string bytes_;
};

// Finds both tables through the section headers. On a malformed file it records a test failure and
// returns what it has gathered so far.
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
        // Zeroed, because EXPECT_TRUE does not stop the walk: a header that can't be read stays
        // SHT_NULL and matches neither branch below.
        Elf64_Shdr sh{};
        EXPECT_TRUE(img.get(eh.e_shoff + i * eh.e_shentsize, &sh)) << "section " << i;
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type == SHT_DYNSYM) {
            // For both section types handled here, sh_link is the index of the string table that
            // holds their names.
            const Elf64_Shdr names = section(sh.sh_link);
            for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                if (!img.get(sh.sh_offset + off, &sym)) {
                    ADD_FAILURE() << "symbol table runs past the end of the file";
                    return info;
                }
                // Imports and local symbols are dropped. Weak definitions stay, so one that leaks
                // out of the library shows up as an extra export.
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
    // Comparing whole maps catches a missing function, an extra symbol and a changed symbol type
    // alike.
    EXPECT_EQ(info.exported, expected);
}
