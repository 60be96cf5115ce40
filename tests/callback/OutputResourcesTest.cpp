/*
 * Checks that copying a COutputResources keeps its plain fields and shares its consumers: the
 * counting consumer ignores the item it is given and only counts calls, so a call made through the
 * copy must show in the count read through the original pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>

#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/COutputResources.h"

namespace
{
class CCountingConsumer : public CItemConsumer
{
public:
    virtual CZuError Process(const CItemPtr&)
    {
        ++m_count;
        return CZuError::Success();
    }
    size_t Count() const { return m_count; }

private:
    std::atomic<size_t> m_count{0};
};
}  // namespace

TEST(OutputResources, CopiesShareTheirConsumers)
{
    COutputResources empty;
    EXPECT_EQ(empty.m_nIndex, 0);
    EXPECT_TRUE(empty.m_strSourceVolume.empty() && empty.m_strVolumeId.empty());
    EXPECT_FALSE(empty.m_ptrDirChangeConsumer || empty.m_ptrCollectConsumer || empty.m_ptrAncestorConsumer);
    COutputResources emptyCopy(empty);
    EXPECT_EQ(emptyCopy.m_nIndex, 0);
    EXPECT_FALSE(emptyCopy.m_ptrCollectConsumer);

    auto collect = std::make_shared<CCountingConsumer>();
    // Declared outside the block so that it outlives both the list and the record it was copied
    // from. Afterwards the consumer must still be reachable through the copy, with index and
    // volume id intact.
    COutputResources copy;
    {
        std::list<COutputResources> list;
        COutputResources record;
        record.m_nIndex = 3;
        record.m_strSourceVolume = "/data";
        record.m_strVolumeId = "8:1";
        record.m_ptrCollectConsumer = collect;
        list.push_back(record);
        copy = COutputResources(list.front());
    }
    EXPECT_EQ(copy.m_nIndex, 3);
    EXPECT_EQ(copy.m_strVolumeId, "8:1");
    ASSERT_EQ(copy.m_ptrCollectConsumer, collect);
    ASSERT_FALSE(copy.m_ptrCollectConsumer->Process(std::make_shared<CItem>(CBagPtr(), "/data/x")).IsError());
    EXPECT_EQ(collect->Count(), 1u);
}
