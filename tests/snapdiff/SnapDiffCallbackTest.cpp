// The SnapDiff callback: the next phases' arguments, the engine's parent-handler question and
// the scanner's own handler requests.
#include <gtest/gtest.h>

#include <boost/any.hpp>

#include "Scan/CScannerOptions.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "support/CTempAgentHome.h"

namespace
{
// Hands out the callback's own bag, so what a test writes here is what the callback reads later.
CBagPtr BagOf(CScanJobSnapCatalogSnapDiffCallback& callback)
{
    std::shared_ptr<CScannerOptions> options;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
    return options->GetConfigurationBag();
}
}  // namespace

TEST(SnapDiffCallback, NextPhaseArguments)
{
    CTempAgentHome home("skerro_sdcallback");
    const struct
    {
        const char* name;
        // Three states in an int: -1 leaves the key out, 0 writes false and 1 writes true. A
        // missing key and a false one differ, since -NFSIncr appears for false but not when the
        // key is absent.
        int forSnapBackup;  // -1: not in the bag
        int indexCopy;
        bool nfsIncr, copyPrev;
    } cases[] = {
        {"catalog without index copy", 0, 0, true, false},
        {"catalog with index copy", 0, 1, true, true},
        {"backup copy with index copy", 1, 1, false, true},
        {"nothing in the bag", -1, -1, false, false},
    };
    for (const auto& c : cases)
    {
        // A new callback for each row, so keys written for one row are gone in the next.
        CScanJobSnapCatalogSnapDiffCallback callback;
        CBagPtr bag = BagOf(callback);
        if (c.forSnapBackup >= 0)
            bag->Write("SC:idSnapDiffScanForSnapBackup", c.forSnapBackup == 1);
        if (c.indexCopy >= 0)
            bag->Write("SC:idSnapDiffIdxCopy", c.indexCopy == 1);
        std::string text;
        QDJobStrCatAction action{};
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError()) << c.name;
        // The blanks on both sides make this match a whole argument. They also require the text to
        // keep a blank after its last argument.
        EXPECT_EQ(c.nfsIncr, text.find(" -NFSIncr ") != std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(c.copyPrev, text.find(" -CopyPrevIndexItems ") != std::string::npos) << c.name << ": " << text;
    }
}

TEST(SnapDiffCallback, ParentOutputHandlerQuestion)
{
    CTempAgentHome home("skerro_sdcallback");
    CScanJobSnapCatalogSnapDiffCallback callback;
    // Starts as false, so the first call must really set it to true.
    bool parent = false;
    // Not a SnapDiff volume, or no metadata to be had: the parent handler.
    ASSERT_FALSE(callback.DetermineSnapDiffVolume("/v", false, parent).IsError());
    EXPECT_TRUE(parent);
    ASSERT_FALSE(callback.DetermineSnapDiffVolume("/v", true, parent).IsError());
    EXPECT_TRUE(parent);
    SnapDiffMetadataMap metadata;
    // The key is /data, but the question below is about /other. The answer still turns to false,
    // so it is the metadata in the bag that counts and not an entry for the volume asked about.
    metadata["/data"].m_sSnapshot = "sd_2";
    // boost::any stores a copy of the map under its exact type, so the entry must be filled in
    // before this line and must be a SnapDiffMetadataMap for a reader to get it back.
    BagOf(callback)->WriteAny("idSnapDiffScanMetadata", boost::any(metadata));
    ASSERT_FALSE(callback.DetermineSnapDiffVolume("/other", true, parent).IsError());
    EXPECT_FALSE(parent);
    // The scanner's own requests are parent requests: no empty handler with success.
    EXPECT_TRUE(callback.GetPreviousDirChangeInterface() == nullptr);
}
