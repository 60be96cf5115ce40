#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/CLongPathConsumer.h"

// The archiving callback's chain: links in front of the long-path link, whose next link is the
// archive item consumer (the volume's collect file). Each lookup finds its own link; the head
// is found both as an archive consumer and as a collect file.
TEST(ConsumerLookup, ArchivingChainLinksAreFoundByType)
{
    auto head = std::make_shared<CArchiveItemConsumer>();
    auto longPath = std::make_shared<CLongPathConsumer>(head, 0, nullptr, false, "/vol");
    auto front = std::make_shared<CItemConsumerChain>(longPath, 0);

    EXPECT_EQ(longPath, getItemConsumerInstanceOf<CLongPathConsumer>(front));
    EXPECT_EQ(head, getItemConsumerInstanceOf<CArchiveItemConsumer>(front));
    EXPECT_EQ(std::static_pointer_cast<CFlatCollectFile>(head), getItemConsumerInstanceOf<CFlatCollectFile>(front));
    EXPECT_FALSE(getItemConsumerInstanceOf<CArchiveDeleteConsumer>(front));
    EXPECT_FALSE(getItemConsumerInstanceOf<CLongPathConsumer>(head));
}

// The archive-delete chain: the delete consumer at the end, possibly behind a link.
TEST(ConsumerLookup, DeleteConsumerIsFoundBehindALink)
{
    auto deleter = std::make_shared<CArchiveDeleteConsumer>(std::make_shared<CItemEvaluator>());
    EXPECT_EQ(0, deleter->GetConsumerId());
    EXPECT_EQ(deleter, getItemConsumerInstanceOf<CArchiveDeleteConsumer>(deleter));
    EXPECT_EQ(deleter, getItemConsumerInstanceOf<CArchiveDeleteConsumer>(std::make_shared<CItemConsumerChain>(deleter, 0)));
    EXPECT_FALSE(getItemConsumerInstanceOf<CArchiveItemConsumer>(deleter));
    EXPECT_FALSE(getItemConsumerInstanceOf<CFlatCollectFile>(deleter));
}

// A chain head without its parts (no evaluator, no consumer, no file) takes an item and records
// it nowhere. The delete consumer passes over an item that is no regular file without asking its
// evaluator.
TEST(ConsumerLookup, HeadWithoutPartsRecordsNothing)
{
    CItemPtr item = std::make_shared<CItem>(CBagPtr(), "/vol/a");
    CArchiveItemConsumer head;
    EXPECT_FALSE(head.Process(item).IsError());
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(0u, head.getProcessedItemsCount());
    EXPECT_EQ(0u, head.GetStubbingCandidateCount());
    EXPECT_FALSE(head.IsOpen());
    CArchiveDeleteConsumer deleter(nullptr);
    EXPECT_FALSE(deleter.Process(item).IsError());
}

// Counters exist only for the known types of an initialised set; a null counter switches the
// timing of a step off.
TEST(ScanPerformanceCounter, GetCounterKnowsOnlyInitialisedTypes)
{
    CScanPerformanceCounter counters;
    for (int type = -1; type <= CScanPerformanceCounter::eCounterTypeCount; ++type)
        EXPECT_EQ(nullptr, counters.GetCounter(type)) << type;
    ASSERT_FALSE(counters.Initialize().IsError());
    EXPECT_EQ(nullptr, counters.GetCounter(-1));
    EXPECT_EQ(nullptr, counters.GetCounter(CScanPerformanceCounter::eCounterTypeCount));
    for (int type = 0; type < CScanPerformanceCounter::eCounterTypeCount; ++type)
    {
        ASSERT_NE(nullptr, counters.GetCounter(type)) << type;
        EXPECT_EQ(0u, counters.GetCounter(type)->GetCount());
    }
}
