// The binding's own object path check against sd-bus's, which it stands in
// for: the same answer for every text.
#include "ZDBusPathCheck.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <string>

namespace {
bool sdBusAnswer(const std::string &path)
{
    return sd_bus_object_path_is_valid(path.c_str()) > 0;
}
} // namespace

// Every text of up to five characters from an alphabet with each kind that
// matters: the separator, element characters of each class, characters that
// are no element's, a byte above ASCII and a NUL.
TEST(PathCheck, EveryShortTextGetsSdBussAnswer)
{
    const std::string alphabet("/aZ0_-.\xc3\0", 9);
    std::string path;
    std::size_t checked = 0;
    const auto visit = [&](auto &self, std::size_t length) -> void {
        ASSERT_EQ(zIsValidObjectPath(path), sdBusAnswer(path)) << "\"" << path << "\"";
        ++checked;
        if (length == 5)
            return;
        for (const char c : alphabet) {
            path.push_back(c);
            self(self, length + 1);
            path.pop_back();
        }
    };
    visit(visit, 0);
    EXPECT_EQ(checked, 66430U); // 1 + 9 + 81 + 729 + 6561 + 59049
}

TEST(PathCheck, LongPathsGetSdBussAnswer)
{
    const std::string location = "/org/freedesktop/GeoClue2/Client/1/Location/12345";
    const std::string cases[] = {
        location,
        location + "/",
        location + "//x",
        "/" + std::string(64 * 1024 - 1, 'a'), // at sd-bus's limit
        "/" + std::string(64 * 1024, 'a'),     // one beyond it
        "/" + std::string(64 * 1024, 'a') + std::string(1, '\0') + "b",
        location + std::string(1, '\0') + "/",
    };
    for (const std::string &path : cases) {
        SCOPED_TRACE(path.size());
        EXPECT_EQ(zIsValidObjectPath(path), sdBusAnswer(path));
    }
    EXPECT_TRUE(zIsValidObjectPath(location));
}

// A noted path is one sd-bus has checked already: it is taken as valid without
// a second look, and nothing else changes its answer.
TEST(PathCheck, NotedPathsAreValidAndNothingElseChanges)
{
    const std::string_view noted[] = {"/org/freedesktop/GeoClue2/Client/1/Location/7", "/"};
    zNoteCheckedObjectPaths(noted);
    for (const std::string &path :
         {std::string(noted[0]), std::string(noted[1]), std::string("/org/freedesktop/GeoClue2/"),
          std::string("//"), std::string(""), std::string("/a\0b", 4), std::string("/a-b")})
        EXPECT_EQ(zIsCheckedOrValidObjectPath(path), sdBusAnswer(path)) << "\"" << path << "\"";
}
