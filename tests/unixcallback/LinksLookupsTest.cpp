// Small lookups of the Unix callback: the photo-library folder callback and the content mapper's
// path lookups.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "Platform/ContentMapper/CContentMapper.h"
#include "Scan/Unix/HandleIPhotoDirectory.h"
#include "unixcallback/LinksTestSupport.h"

namespace
{
TEST(LinksLookups, PhotoLibraryFoldersByCaseSensitiveSuffix)
{
    struct Case
    {
        const char* folder;
        const char* name;
        bool isFolder;
        bool kept;
    };
    // A name is kept only for a folder and only when it ends in .photoslibrary in exactly this
    // case, so a .bak ending or capitals drop it.
    const Case cases[] = {
        {"/home/u", "Pics.photoslibrary", true, true},
        {"/home/u", "Pics.photoslibrary", false, false},
        {"/home/u", "Pics.PhotosLibrary", true, false},
        {"/home/u", "Pics.photoslibrary.bak", true, false},
        {"", "x.photoslibrary", true, true},
        {"/", "", true, false},
    };
    for (const Case& c : cases)
    {
        // A fresh list for each row keeps earlier finds out of the comparison.
        std::list<std::string> found;
        EXPECT_FALSE(HandleIPhotoDirectory(c.folder, c.name, c.isFolder, &found).IsError());
        // The expected path joins folder and name with a slash, so an empty folder gives
        // "/x.photoslibrary".
        const std::list<std::string> expected =
            c.kept ? std::list<std::string>{std::string(c.folder) + "/" + c.name} : std::list<std::string>{};
        EXPECT_EQ(expected, found) << c.folder << " " << c.name;
    }
    // No list: nothing to keep, still success.
    EXPECT_FALSE(HandleIPhotoDirectory("/home/u", "Pics.photoslibrary", true, nullptr).IsError());

    linkstest::CLinksCallback callback;
    EXPECT_FALSE(callback.ProcessIPhoto(true).IsError());
}

TEST(LinksLookups, ContentMapperPathsAnswerEmptyForUnknownPaths)
{
    CContentMapper mapper;
    // The pair is source, then local. Looking up "/share/data/dir/f" swaps the matching prefix and
    // keeps "/dir/f", giving "/mnt/auto/share1/dir/f".
    mapper.SetMappingTable({{"/share/data", "/mnt/auto/share1"}});
    const ContentMapperAPI& api = mapper;
    EXPECT_EQ("/mnt/auto/share1/dir/f", api.GetLocalPathOf("/share/data/dir/f"));
    EXPECT_EQ("/share/data/dir/f", api.GetSourcePathOf("/mnt/auto/share1/dir/f"));
    EXPECT_EQ("", api.GetLocalPathOf("/elsewhere/f"));
    // The reverse lookup matches local prefixes only, so a source path is unknown to it.
    EXPECT_EQ("", api.GetSourcePathOf("/share/data/f"));
    EXPECT_EQ("", api.GetLocalPathOf(""));
}
}  // namespace
