// Management-server fixtures (CServerFixtures): a JSON fixture loaded, saved and loaded again is
// the same record (compared through its text, which is what the fixture files hold).
//
// Input: the fixture file's content.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FuzzSupport.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
// Leaves the file at path holding exactly these bytes, since Load takes a path and not a buffer; a
// failed open or write ends in FUZZ_CHECK.
void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    // O_TRUNC matters because the same path is written for each input: without it a shorter input
    // would keep the tail of a longer one. O_NOFOLLOW makes the open fail if the last path
    // component is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot create " + path);
    size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on at done. An empty input skips
    // the loop and leaves an empty file.
    while (done < size)
    {
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "cannot write " + path);
        done += size_t(n);
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static const std::string input = FuzzPrivateHome() + "/fixture.json";
    static const std::string saved = FuzzPrivateHome() + "/Server/saved.json";
    WriteInput(input, data, size);
    const std::string what = "fixture [" + FuzzShow(std::string(reinterpret_cast<const char*>(data), size)) + "]";

    CServerFixtures::Record first;
    CZuError e = CServerFixtures::Load(input, first);
    if (e.IsError())
    {
        FUZZ_CHECK(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData), what + " fails otherwise than as malformed: " + e.AsString());
        return 0;
    }
    // The baseline is the text of the loaded record, not the raw input, so a layout that ToText
    // writes differently does not count as a difference.
    const std::string text = CServerFixtures::ToText(first);
    e = CServerFixtures::Save(saved, first);
    FUZZ_CHECK(!e.IsError(), what + " cannot be saved: " + e.AsString());
    CServerFixtures::Record second;
    e = CServerFixtures::Load(saved, second);
    FUZZ_CHECK(!e.IsError(), what + " saved as [" + FuzzShow(text) + "] does not load: " + e.AsString());
    const std::string again = CServerFixtures::ToText(second);
    FUZZ_CHECK(again == text, what + "\nsaved [" + FuzzShow(text) + "]\nloaded again [" + FuzzShow(again) + "]");
    return 0;
}
