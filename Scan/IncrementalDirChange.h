#pragma once
#include <memory>

#include <cstdint>
#include <string>

#include "Platform/ScanEngine/CItemConsumer.h"

class ContentMapperAPI;

// The dir-change consumer of one output group: buffers the dir-change records of the volume's
// items and flushes them into the job's dir-change index.
// Placeholder: constructible; Process and FlushBuffer answer the not-built error (subsystem 9).
class IncrementalDirChange : public CItemConsumer
{
public:
    IncrementalDirChange();
    ~IncrementalDirChange() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    virtual CZuError FlushBuffer();
    // Closes this consumer's dir-change file.
    virtual void CloseFile();

    // The job's process-wide dir-change index, as far as the scan loop asks it. Replaceable as a
    // whole (tests install their own); without one every question answers the not-built error.
    class IIndex
    {
    public:
        virtual ~IIndex() {}
        // Success when the item's path is in the current image (as a folder entry for a folder),
        // Win32 1168 when it is not.
        virtual CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) = 0;
        // Opens the job's index over a new image file (created or truncated).
        virtual CZuError Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                              bool bTrueUp, bool bItemInfo, bool bSecondVersion) = 0;
        virtual void SetMaxPathLength(uint32_t uBytes) = 0;
        // Attaches the image of an earlier job as the reference.
        virtual CZuError SetPreviousBackingFile(const std::string& strPath) = 0;
        virtual void SetIncludeFiles(bool bInclude) = 0;
        // Closes the job's index (end of the scan's use of it).
        virtual void Close() = 0;
        // Whether the current image holds the item (as a folder entry for a folder) and its record
        // says it went into a collect file: bInDirChange false when there is no record; the
        // record's collect-file id and ACL-only flag (when pnACLOnly is given); success only when
        // the record is marked as added to a collect file, Win32 1168 otherwise. Indexes that do
        // not answer it give the not-built error.
        virtual CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                               int* pnACLOnly);
    };
    static void SetIndex(std::shared_ptr<IIndex> ptrIndex);
    static std::shared_ptr<IIndex> GetIndex();
    static CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem);
    // The processors that re-add listed items after the walk ask the index through this; the flag
    // is set true first (see IIndex::CheckIfAddedToCollect).
    static CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId, int* pnACLOnly);
    static CZuError Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                         bool bTrueUp, bool bItemInfo, bool bSecondVersion);
    static void SetMaxPathLength(uint32_t uBytes);
    static CZuError SetPreviousBackingFile(const std::string& strPath);
    static void SetIncludeFiles(bool bInclude);
    // The process-wide ACL-only flag: while set, file records carry the ACL-only mark.
    static void SetACLOnlyBackupEnabled(bool bEnabled);
    static bool IsACLOnlyBackupEnabled();
    static void Close();
};

typedef std::shared_ptr<IncrementalDirChange> IncrementalDirChangePtr;
