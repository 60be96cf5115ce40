#pragma once
#include <cstdint>
#include <string>

#include "Platform/ScanEngine/CItemConsumer.h"

// The output group of one scanned source volume: its number, the volume, and the consumers that
// write the volume's work files. A value type: copies share the consumers, so every copy reaches
// the same open files. The callback that builds the records guards its list of them; the record
// itself holds no lock.
class COutputResources
{
public:
    COutputResources();
    COutputResources(const COutputResources& other);
    COutputResources& operator=(const COutputResources& other) = default;
    ~COutputResources();

    // The source volume of the deleted-items group (and of its split parts): "DeletedItems".
    static const char kDeletedItemsVolume[];
    bool IsDeletedItems() const { return m_strSourceVolume == kDeletedItemsVolume; }

    // The group's number; its collect file carries it ("CollectTot"/"CollectInc" + number).
    int32_t m_nIndex;
    // The source volume path the scanner asked for.
    std::string m_strSourceVolume;
    // The volume's unique id; callbacks find an existing group by it.
    std::string m_strVolumeId;
    // Head of the group's dir-change output.
    CItemConsumerPtr m_ptrDirChangeConsumer;
    // The group's collect-file consumer (possibly the head of a chain); a group without it
    // counts as not built.
    CItemConsumerPtr m_ptrCollectConsumer;
    // A spare consumer slot some job kinds fill; empty otherwise.
    CItemConsumerPtr m_ptrSpareConsumer;
    // Writes the ancestor folders of collected items; may be empty.
    CItemConsumerPtr m_ptrAncestorConsumer;
};
