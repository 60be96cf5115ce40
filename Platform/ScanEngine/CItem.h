#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemInterface.h"

// One file-system entry as the scan delivers it to the item consumers: its local name (the path
// the scan reads), its source name (the path the job reports; equal to the local name unless the
// content is mapped), its kind and status data, a bag of per-item values that consumers pass to
// each other, the bag of the work unit it belongs to and a byte of flags.
//
// Names are byte strings: no encoding is assumed, so any byte but '/' and NUL may appear in a
// name (blanks, newlines, leading dashes, bytes that are not UTF-8).
//
// An item travels down one consumer chain on one thread at a time; consumers that keep an item
// and hand it to another thread must order their own accesses. The item bag is created on first
// request under the item's own lock.
class CItem
{
public:
    // The flag byte, most significant bit first.
    enum EItemFlag : uint8_t
    {
        eFlagNewInImage = 0x80,
        eFlagSelected = 0x40,
        eFlagAppleDouble = 0x20,
        eFlagAdHoc = 0x10,
        eFlagSelectedForAccess = 0x08
    };

    // An item without name, bag or status: not a folder, not a regular file.
    CItem();
    // An item of the work unit whose bag is given; the source name may be empty, which means
    // "the same as the local name". No status data until SetStatData.
    CItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath = std::string());
    virtual ~CItem();

    // Kind.
    virtual bool IsFolder() const { return S_ISDIR(m_mode); }
    virtual bool IsRegularFile() const { return S_ISREG(m_mode); }
    virtual bool IsArchiveSet() const { return false; }
    virtual bool IsOffline() const { return m_bOffline; }
    // A symbolic link is this platform's reparse point.
    virtual bool IsReparsePoint() const { return S_ISLNK(m_mode); }
    virtual uint32_t GetReparseTag() const { return 0; }
    // The POSIX mode (type and permission bits).
    virtual uint32_t GetAttributes() const { return m_mode; }

    // Times from the status data; clear without status data. The creation time is the
    // status-change time (the file system keeps no birth time in its status record).
    virtual CTimeStamp GetCreationTime() const;
    virtual CTimeStamp GetLastWriteTime() const;
    virtual CTimeStamp GetLastAccessTime() const;
    virtual CTimeStamp GetLastChangeTime() const;

    // Names. The parent folders end with "/"; the root "/" has the name "/" and no parent.
    virtual std::string GetItemName() const;
    virtual std::string GetLocalFullyQualifiedParentFolder() const;
    virtual const std::string& GetLocalFullyQualifiedItemName() const { return m_strLocal; }
    virtual std::string GetSourceFullyQualifiedParentFolder() const;
    virtual const std::string& GetSourceFullyQualifiedItemName() const { return m_bSourceIsLocal ? m_strLocal : m_strSource; }

    // Sizes and ids from the status data; 0 without it.
    virtual uint64_t GetFileSize() const { return m_bHasStat ? uint64_t(m_stat.st_size) : 0; }
    virtual uint64_t GetFileSizeOnDisk() const { return m_bHasStat ? uint64_t(m_stat.st_blocks) * 512u : 0; }
    virtual uint64_t GetCompressedFileSize() const { return GetFileSizeOnDisk(); }
    virtual uint32_t GetHardLinkCount() const { return m_bHasStat ? uint32_t(m_stat.st_nlink) : 0; }
    virtual uint64_t GetFileId() const { return m_bHasStat ? uint64_t(m_stat.st_ino) : 0; }
    virtual uint64_t GetParentFileId() const { return m_ullParentFileId; }
    virtual CZuError initializeParentItem() { return CZuError::Success(); }

    // The name consumers print; the local name for plain items.
    virtual const std::string& GetFullyQualifiedItemName() const { return GetLocalFullyQualifiedItemName(); }
    // Whether the scan reads the item at the path the job reports: no snapshot copy or other
    // mapping of the content lies between them.
    bool IsReadAtSourcePath() const
    {
        const std::string& local = GetLocalFullyQualifiedItemName();
        const std::string& source = GetSourceFullyQualifiedItemName();
        return &local == &source || local == source;
    }

    // Fast access without copies: the item's own name as a view into its local name.
    std::string_view GetItemNameView() const;
    bool IsSymbolicLink() const { return S_ISLNK(m_mode); }

    // Status data as read from the file system (lstat: symbolic links are not followed).
    bool HasStatData() const { return m_bHasStat; }
    const struct stat& GetStatData() const { return m_stat; }
    void SetStatData(const struct stat& status);
    // Kind only (for entries whose status could not be read): S_IFDIR, S_IFREG, ... or 0.
    void SetFileType(uint32_t mode) { m_mode = mode; }
    uint64_t GetDeviceId() const { return m_bHasStat ? uint64_t(m_stat.st_dev) : 0; }
    void SetParentFileId(uint64_t id) { m_ullParentFileId = id; }
    // A failure item's identity as its folder's listing gave it (the folder's device, the inode
    // number of the entry), for an entry whose status could not be read; 0 when unknown.
    void SetListedIdentity(uint64_t dev, uint64_t ino) { m_ullListedDev = dev; m_ullListedIno = ino; }
    uint64_t GetListedDeviceId() const { return m_ullListedDev; }
    uint64_t GetListedFileId() const { return m_ullListedIno; }
    void SetOffline(bool bOffline) { m_bOffline = bOffline; }

    // The errno (or Win32) number of a failure item, 0 for an item read without error. Also
    // stored as "errorCode" (signed 32-bit) in the item bag, where failure consumers read it.
    int32_t GetErrorCode() const { return m_nErrorCode; }
    void SetErrorCode(int32_t code);
    // Why a failure item failed, beyond its code (an impersonated scan names its user), stored as
    // "errorText" in the item bag; the scan failures write it after the code.
    void SetErrorText(const std::string& text);

    // Bags. The work-unit bag may be empty; the item bag never is (created on first request).
    CBagPtr GetWorkUnitBag() const { return m_ptrWorkUnitBag; }
    void SetWorkUnitBag(const CBagPtr& ptrBag) { m_ptrWorkUnitBag = ptrBag; }
    CBagPtr GetItemBag() const;
    void SetItemBag(const CBagPtr& ptrBag);
    // The item bag when one was made or set, else empty (makes none: for readers that only look).
    CBagPtr PeekItemBag() const;

    // Flags: each setter changes its own bit only.
    uint8_t GetFlags() const { return m_flags; }
    bool isNewInImage() const { return (m_flags & eFlagNewInImage) != 0; }
    void setNewInImage() { m_flags |= eFlagNewInImage; }
    bool isSelected() const { return (m_flags & eFlagSelected) != 0; }
    void setSelected() { m_flags |= eFlagSelected; }
    bool IsAppleDoubleFile() const { return (m_flags & eFlagAppleDouble) != 0; }
    void SetAppleDoubleFile(bool bSet) { SetFlag(eFlagAppleDouble, bSet); }
    bool IsAdHocItem() const { return (m_flags & eFlagAdHoc) != 0; }
    void SetAdHocItem(bool bSet) { SetFlag(eFlagAdHoc, bSet); }
    bool IsSelectedForAccess() const { return (m_flags & eFlagSelectedForAccess) != 0; }
    void SetSelectedForAccess(bool bSet) { SetFlag(eFlagSelectedForAccess, bSet); }

    // Extension objects: the item takes ownership; a second object under the same id replaces
    // (and destroys) the first. GetInterface answers null for an unknown id.
    void AddInterface(int id, CItemInterface* pInterface);
    CItemInterface* GetInterface(int id) const;

    // Refills this item for another entry, keeping the capacity of its name buffers: the walker
    // reuses an item that no consumer kept (only its sole owner may call this). localName and
    // sourceName are the item's names (an empty source name: the same as the local); nameOffset
    // is where the entry's own name starts in the local name.
    void Reuse(const CBagPtr& ptrWorkUnitBag, std::string_view localName, std::string_view sourceName,
               size_t nameOffset);

protected:
    void SetNames(const std::string& strLocalPath, const std::string& strSourcePath);
    void SetFlag(uint8_t flag, bool bSet) { m_flags = bSet ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag); }
    static CTimeStamp FromTimespec(const struct timespec& time);
    static size_t NameOffsetOf(const std::string& path);

    std::string m_strLocal;
    std::string m_strSource;
    bool m_bSourceIsLocal;
    size_t m_nameOffset;
    struct stat m_stat;
    bool m_bHasStat;
    bool m_bOffline;
    uint8_t m_flags;
    uint32_t m_mode;
    int32_t m_nErrorCode;
    uint64_t m_ullParentFileId;
    uint64_t m_ullListedDev = 0;
    uint64_t m_ullListedIno = 0;
    CBagPtr m_ptrWorkUnitBag;
    mutable CBagPtr m_ptrItemBag;
    mutable std::mutex m_bagLock;
    // Whether m_ptrItemBag is set: an item without a bag (most items) is peeked at without the lock.
    mutable std::atomic<bool> m_bHasItemBag{false};
    std::vector<std::pair<int, std::unique_ptr<CItemInterface>>> m_interfaces;

private:
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;
};

typedef std::shared_ptr<CItem> CItemPtr;
