/*
 * Checks FileExtension and ChangeFileExtension on Windows and POSIX paths. The extension starts at
 * the last dot of the final name only, so a dot in a folder such as my.dir counts for nothing. A
 * name without an extension gets .txt appended rather than replaced.
 */
#include "engine/filename.h"

#include <gtest/gtest.h>

using namespace tracetext;

TEST(FileName, ExtensionAndAutomaticName) {
    struct {
        const char* Name;
        const char* Extension;
        const char* Txt;
    } Cases[] = {
        {"C:\\data\\rec.rmd", ".rmd", "C:\\data\\rec.txt"},
        {"C:\\data\\rec", "", "C:\\data\\rec.txt"},
        {"C:\\my.dir\\rec", "", "C:\\my.dir\\rec.txt"},
        {"a.b.c", ".c", "a.b.txt"},
        {"rec.", ".", "rec.txt"},
        {"", "", ".txt"},
        {"C:\\data\\list.txt", ".txt", "C:\\data\\list.txt"},
        {"C:rec", "", "C:rec.txt"},
        {"/data/my.dir/rec", "", "/data/my.dir/rec.txt"},
        {"/data/rec.rmd", ".rmd", "/data/rec.txt"},
        {"./rec", "", "./rec.txt"},
        {"/données/été.rmd", ".rmd", "/données/été.txt"},
        {"/data/名前.記録", ".記録", "/data/名前.txt"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FileExtension(C.Name), C.Extension) << C.Name;
        EXPECT_EQ(ChangeFileExtension(C.Name, ".txt"), C.Txt) << C.Name;
    }
}
