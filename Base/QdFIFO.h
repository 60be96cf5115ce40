#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "Base/CLogWriter.h"

// First-in, first-out queue that counts its entries and their bytes against a byte budget.
// The three hooks are meant to move entries to a spill folder when the budget is exceeded and to
// bring them back; here they do nothing, so the queue always stays in memory. No lock: each user
// pairs the queue with a lock of its own.
//
// Spilling queues: the base destructor does not call cleanup(), because an override no longer
// runs once the derived part is destroyed. A derived queue that spills calls RemoveSpill() from
// its own destructor; one that spilled and did not is logged at level -1 by the base destructor,
// so leftover spill files do not go unnoticed.
template <class T>
class QdFIFO
{
public:
    static constexpr uint64_t kDefaultByteLimit = 262144;

    explicit QdFIFO(const std::string& spillFolder)
        : m_byteLimit(kDefaultByteLimit), m_byteCount(0), m_itemCount(0), m_spillFolder(spillFolder),
          m_spillPending(false)
    {
    }
    virtual ~QdFIFO()
    {
        if (m_spillPending)
            LOG(-1, "Spill files of a queue in [%s] were not removed", m_spillFolder.c_str());
    }

    void push(const T& entry)
    {
        ++m_itemCount;
        m_byteCount += EntryBytes(entry);
        m_entries.push_back(entry);
        if (m_byteCount > m_byteLimit && dumpEntries())
        {
            m_byteCount = 0;
            m_spillPending = true;
        }
    }

    // Removes and returns the oldest entry; an empty value when there is none (test empty() first).
    T pop()
    {
        if (m_entries.empty() && m_itemCount != 0)
        {
            fetch();
            if (m_entries.empty())
            {
                // Counted entries that nothing can bring back: forget them, so that empty() turns
                // true and a draining loop ends.
                LOG(-1, "%llu queued entries could not be fetched from [%s]",
                    (unsigned long long)m_itemCount, m_spillFolder.c_str());
                m_itemCount = 0;
                m_byteCount = 0;
            }
        }
        if (m_entries.empty())
            return T();
        T entry = m_entries.front();
        m_entries.pop_front();
        --m_itemCount;
        const uint64_t bytes = EntryBytes(entry);
        m_byteCount = m_byteCount >= bytes ? m_byteCount - bytes : 0;
        return entry;
    }

    bool empty() const { return m_itemCount == 0; }

    uint64_t GetItemCount() const { return m_itemCount; }
    uint64_t GetByteCount() const { return m_byteCount; }
    uint64_t GetByteLimit() const { return m_byteLimit; }
    const std::string& GetSpillFolder() const { return m_spillFolder; }

protected:
    // Would write the held entries to the spill folder; answers whether it did.
    virtual bool dumpEntries() { return false; }
    // Would load spilled entries back into memory.
    virtual void fetch() {}
    // Would remove the spill files.
    virtual void cleanup() {}
    // Runs cleanup() when something was spilled since the last time; a spilling queue calls it
    // from its own destructor.
    void RemoveSpill()
    {
        if (!m_spillPending)
            return;
        cleanup();
        m_spillPending = false;
    }

    static uint64_t EntryBytes(const T& entry) { return uint64_t(entry.size()); }

    std::deque<T> m_entries;
    uint64_t m_byteLimit;
    uint64_t m_byteCount;
    uint64_t m_itemCount;
    std::string m_spillFolder;

private:
    bool m_spillPending;  // entries were spilled and cleanup() has not run since

    QdFIFO(const QdFIFO&) = delete;
    QdFIFO& operator=(const QdFIFO&) = delete;
};
