// The change store's inputs: metadata documents read back from a store (marked collected by
// UpdateMetadata) and store files offered as the previous store.
//
// Input: the first byte chooses. 'M': the rest is a metadata document; marking it either fails
// and leaves the text as it was, or gives a document that holds the collect mark and
// "Updated", and marking that again gives it back unchanged. Anything else: the rest is written
// as a store file; the completion check never accepts it unless SQLite reads it as a store that
// carries the mark, and a comparison of a fresh current store with it succeeds either way.
#include <unistd.h>

#include <fstream>
#include <string>

#include "Base/CZuError.h"
#include "FuzzSupport.h"
#include "Platform/Storage/CCompareContentContainers.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"

namespace
{
void RemoveStore(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        unlink((path + suffix).c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = FuzzPrivateHome();
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'M')
    {
        CContentContainerFormatter formatter;
        std::string text = input;
        CZuError error = formatter.UpdateMetadata(text, IContentContainerFormatter::eCollectState, 1);
        if (error.IsError())
        {
            FUZZ_CHECK(text == input, "a failed update changed [" + FuzzShow(input) + "]");
            return 0;
        }
        FUZZ_CHECK(CContentContainerFormatter::HasCollectMark(text), "[" + FuzzShow(input) + "] -> [" + FuzzShow(text) + "]");
        FUZZ_CHECK(text.find("Updated=\"true\"") != std::string::npos, "[" + FuzzShow(text) + "]");
        std::string again = text;
        FUZZ_CHECK(!formatter.UpdateMetadata(again, IContentContainerFormatter::eCollectState, 1).IsError(),
                   "[" + FuzzShow(text) + "] cannot be marked again");
        FUZZ_CHECK(again == text, "[" + FuzzShow(text) + "] -> [" + FuzzShow(again) + "]");
        return 0;
    }
    const std::string previous = home + "/previous.db";
    const std::string current = home + "/current.db";
    RemoveStore(previous);
    RemoveStore(current);
    {
        std::ofstream out(previous, std::ios::binary);
        out << input;
        FUZZ_CHECK(bool(out), "cannot write " + previous);
    }
    {
        KJ::CContentContainer store;
        int64_t id = -1;
        FUZZ_CHECK(!store.SetName(current).IsError() && !store.OpenExistingOrCreate().IsError() &&
                       !store.InsertFolder("/a", "<Metadata/>", 1, id).IsError() && !store.MarkCompleteAndClose().IsError(),
                   "cannot make the current store");
    }
    if (!KJ::CContentContainer::CheckComplete(previous).IsError())
        FUZZ_CHECK(input.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0, "accepted [" + FuzzShow(input.substr(0, 64)) + "]");
    KJ::CCompareContentContainers comparison(current, previous, std::make_shared<KJ::CCompareContentContainersCallback>());
    CZuError error = comparison.CompareDatabases();
    FUZZ_CHECK(!error.IsError(), error.AsString());
    return 0;
}
