// The export lists of WIRETAP.DLL and of the drop-in WSOCK32.DLL (their .def
// files) against the table of traced functions: every exported tracer is a
// row at its ordinal with its argument bytes, every row of WSOCK32 is a
// traced export of the drop-in, and nothing else claims to be either.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "contract/traced_calls.h"
#include "dropin_exports.h"

namespace {

struct Row {
    const char *name;
    unsigned dlls;
    unsigned ordinal;
    unsigned bytes;
};
const Row kRows[] = {
#define DEF_TEST_ROW(name, dlls, ordinal, bytes, ...) {#name, dlls, ordinal, bytes},
    WIRETAP_TRACED_CALLS(DEF_TEST_ROW)
#undef DEF_TEST_ROW
};
const Row kForwarded[] = {
#define DEF_TEST_FORWARDED(name, dlls, bytes, failure) {#name, dlls, 0, bytes},
    DROPIN_FORWARDED_FUNCTIONS(DEF_TEST_FORWARDED)
#undef DEF_TEST_FORWARDED
};

// One export of a .def: "name[@bytes] [= internal[@bytes]] @ordinal".
struct DefExport {
    std::string internal;   // the code behind it, decorated; the name itself when there is no "="
    unsigned ordinal;
};

std::map<std::string, DefExport> ReadDef(const char *path) {
    std::map<std::string, DefExport> exports;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    static const std::regex kLine(R"(^\s+([A-Za-z_][A-Za-z0-9_@]*)(?:\s*=\s*(\S+))?\s+@([0-9]+)\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, kLine)) continue;
        std::string name = m[1];
        std::string internal = m[2].matched ? std::string(m[2]) : name;
        std::string plain = name.substr(0, name.find('@'));
        EXPECT_TRUE(exports.insert({plain, {internal, static_cast<unsigned>(std::stoul(m[3]))}}).second)
            << path << ": " << plain << " twice";
    }
    return exports;
}

TEST(DefFilesTest, TableCountsEveryRow) {
    EXPECT_EQ(kTracedCallCount, sizeof kRows / sizeof kRows[0]);
    std::set<std::string> names;
    for (const Row &row : kRows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
        EXPECT_NE(row.dlls & (WT_WS2_32 | WT_WSOCK32 | WT_MSWSOCK | WT_KERNEL32 | WT_PROGRAM), 0u)
            << row.name << " is in no DLL";
    }
    for (const Row &row : kForwarded) EXPECT_EQ(names.count(row.name), 0u) << row.name << " is traced and forwarded";
}

TEST(DefFilesTest, WiretapDefExportsEachTracerOfAnOrdinalAndNoOther) {
    std::map<std::string, DefExport> def = ReadDef(WIRETAP_DEF);
    std::set<std::string> rowTracers;
    for (const Row &row : kRows) {
        std::string tracer = std::string("TX_") + row.name;
        auto found = def.find(tracer);
        if (row.ordinal == 0) {
            EXPECT_EQ(found, def.end()) << tracer << " has ordinal 0 in the table but WIRETAP.def exports it";
            continue;
        }
        rowTracers.insert(tracer);
        ASSERT_NE(found, def.end()) << tracer << " is missing from WIRETAP.def";
        EXPECT_EQ(found->second.ordinal, row.ordinal) << tracer;
        EXPECT_EQ(found->second.internal, tracer + "@" + std::to_string(row.bytes + 4)) << tracer << ": result and arguments";
    }
    for (const auto &entry : def) {
        if (entry.first.compare(0, 3, "TX_") == 0) {
            EXPECT_EQ(rowTracers.count(entry.first), 1u) << entry.first << " has no row";
        }
    }
}

TEST(DefFilesTest, Wsock32DefExportsEachRowOfWsock32AsTracedAndTheRestForwarded) {
    std::map<std::string, DefExport> def = ReadDef(WSOCK32_DEF);
    std::set<std::string> traced;
    for (const Row &row : kRows) {
        auto found = def.find(row.name);
        if ((row.dlls & WT_WSOCK32) == 0) {
            EXPECT_EQ(found, def.end()) << row.name << " is not in WSOCK32 by its row";
            continue;
        }
        traced.insert(row.name);
        ASSERT_NE(found, def.end()) << row.name << " is missing from wsock32.def";
        EXPECT_EQ(found->second.internal, std::string("DropIn_") + row.name + "@" + std::to_string(row.bytes)) << row.name;
        if (row.ordinal != 0) {
            EXPECT_EQ(found->second.ordinal, row.ordinal) << row.name;
        }
    }
    std::set<std::string> forwarded;
    for (const Row &row : kForwarded) {
        forwarded.insert(row.name);
        auto found = def.find(row.name);
        ASSERT_NE(found, def.end()) << row.name << " is missing from wsock32.def";
        EXPECT_EQ(found->second.internal, std::string("DropInForward_") + row.name + "@" + std::to_string(row.bytes)) << row.name;
    }
    for (const auto &entry : def) {
        EXPECT_EQ(traced.count(entry.first) + forwarded.count(entry.first), 1u) << entry.first << " has no row";
    }
}

}  // namespace
