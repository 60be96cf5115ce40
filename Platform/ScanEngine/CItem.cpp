/*
 * Holds one scanned entry: its local path, a source path where that differs, its status, and a
 * property bag made on demand. Names and parent folders are cut from the paths by m_nameOffset,
 * which must therefore fit m_strLocal. One object can serve many entries: Reuse clears it for the
 * next, and SetStatData then adds the status. Reuse needs an item nobody else holds, whereas the
 * bag's getters and setter may be called from several threads.
 */
#include "Platform/ScanEngine/CItem.h"

#include <cstring>

#include "Platform/ScanEngine/SXScanEngineBagId.h"

CItem::CItem()
    : m_bSourceIsLocal(true), m_nameOffset(0), m_bHasStat(false), m_bOffline(false), m_flags(0), m_mode(0),
      m_nErrorCode(0), m_ullParentFileId(0)
{
    std::memset(&m_stat, 0, sizeof(m_stat));
}

CItem::CItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath)
    : CItem()
{
    m_ptrWorkUnitBag = ptrWorkUnitBag;
    SetNames(strLocalPath, strSourcePath);
}

CItem::~CItem() {}

// For "/a/b/" the last separator is left out and the result is 3, the place of "b"; a path without
// a separator gives 0. The early return also keeps end - 1 from wrapping below zero for "/".
size_t CItem::NameOffsetOf(const std::string& path)
{
    if (path.size() <= 1)
        return 0;  // "/" (or a bare name of one byte) is its own name
    size_t end = path.size();
    if (path[end - 1] == '/')
        --end;  // a folder given with its trailing separator
    size_t pos = path.rfind('/', end - 1);
    return pos == std::string::npos ? 0 : pos + 1;
}

void CItem::SetNames(const std::string& strLocalPath, const std::string& strSourcePath)
{
    m_strLocal = strLocalPath;
    m_nameOffset = NameOffsetOf(m_strLocal);
    if (strSourcePath.empty() || strSourcePath == strLocalPath)
    {
        m_bSourceIsLocal = true;
        m_strSource.clear();
    }
    else
    {
        m_bSourceIsLocal = false;
        m_strSource = strSourcePath;
    }
}

// Assigning into the strings reuses their memory. The old source text and status may stay behind,
// so readers must go by m_bSourceIsLocal and m_bHasStat. The name offset is taken as given, not
// checked against the path.
void CItem::Reuse(const CBagPtr& ptrWorkUnitBag, std::string_view localName, std::string_view sourceName,
                  size_t nameOffset)
{
    // Compared first, as an assignment would change the shared reference count for every entry of
    // the same unit.
    if (m_ptrWorkUnitBag != ptrWorkUnitBag)
        m_ptrWorkUnitBag = ptrWorkUnitBag;
    m_strLocal.assign(localName.data(), localName.size());
    m_nameOffset = nameOffset;
    if (sourceName.empty())
    {
        m_bSourceIsLocal = true;
    }
    else
    {
        m_bSourceIsLocal = false;
        m_strSource.assign(sourceName.data(), sourceName.size());
    }
    m_bHasStat = false;
    m_bOffline = false;
    m_flags = 0;
    m_mode = 0;
    m_nErrorCode = 0;
    m_ullParentFileId = 0;
    m_ullListedDev = 0;
    m_ullListedIno = 0;
    // Reuse requires that nobody else holds the item: no lock is needed to look at the bag.
    if (m_ptrItemBag)
    {
        std::lock_guard<std::mutex> guard(m_bagLock);
        m_ptrItemBag.reset();
        m_bHasItemBag.store(false, std::memory_order_relaxed);
    }
    if (!m_interfaces.empty())
        m_interfaces.clear();
}

void CItem::SetStatData(const struct stat& status)
{
    m_stat = status;
    m_bHasStat = true;
    m_mode = status.st_mode;
}

// Adds the part below a second in ticks of 100 ns, so 1500 ns adds 15. A clear or filled stamp is
// returned as it is, except that 0 s with some nanoseconds counts from the Unix epoch: 500 ns
// gives kUnixEpochTicks + 5.
CTimeStamp CItem::FromTimespec(const struct timespec& time)
{
    CTimeStamp stamp = CTimeStamp::FromUnixTime(int64_t(time.tv_sec));
    if (stamp.IsClear() || stamp.IsFilled())
    {
        if (time.tv_sec == 0 && time.tv_nsec != 0)
            return CTimeStamp(CTimeStamp::kUnixEpochTicks + time.tv_nsec / 100);
        return stamp;
    }
    int64_t ticks = stamp.AsSystemTime() + time.tv_nsec / 100;
    return ticks < stamp.AsSystemTime() ? CTimeStamp::Filled() : CTimeStamp(ticks);
}

CTimeStamp CItem::GetCreationTime() const
{
    // struct stat has no birth time on Linux; this is the time of the last status change, the same
    // that GetLastChangeTime gives.
    return m_bHasStat ? FromTimespec(m_stat.st_ctim) : CTimeStamp();
}

CTimeStamp CItem::GetLastWriteTime() const
{
    return m_bHasStat ? FromTimespec(m_stat.st_mtim) : CTimeStamp();
}

CTimeStamp CItem::GetLastAccessTime() const
{
    return m_bHasStat ? FromTimespec(m_stat.st_atim) : CTimeStamp();
}

CTimeStamp CItem::GetLastChangeTime() const
{
    return m_bHasStat ? FromTimespec(m_stat.st_ctim) : CTimeStamp();
}

std::string_view CItem::GetItemNameView() const
{
    std::string_view local(m_strLocal);
    if (local.size() > 1 && local.back() == '/' && m_nameOffset < local.size())
        local.remove_suffix(1);
    // Held to the size, because substr throws for a start beyond the end.
    return local.substr(m_nameOffset < local.size() ? m_nameOffset : local.size());
}

std::string CItem::GetItemName() const
{
    return std::string(GetItemNameView());
}

std::string CItem::GetLocalFullyQualifiedParentFolder() const
{
    // The separator stays: "/a/b" gives "/a/".
    return m_strLocal.substr(0, m_nameOffset);
}

std::string CItem::GetSourceFullyQualifiedParentFolder() const
{
    if (m_bSourceIsLocal)
        return GetLocalFullyQualifiedParentFolder();
    // The source name ends with the same entry name as the local name.
    size_t nameLength = m_strLocal.size() - m_nameOffset;
    // With local "/mnt/x/f" and source "/data/f" one byte is cut and "/data/" is left. A local
    // root, or a name longer than the source path, has no such common ending, so the source's own
    // last separator decides.
    if (nameLength > m_strSource.size() || m_strLocal.size() <= 1)
        return m_strSource.substr(0, NameOffsetOf(m_strSource));
    return m_strSource.substr(0, m_strSource.size() - nameLength);
}

void CItem::SetErrorCode(int32_t code)
{
    m_nErrorCode = code;
    GetItemBag()->Write(SXScanEngineBagId::idItemErrorCode.Text(), code);  // kept a 32-bit value
}

void CItem::SetErrorText(const std::string& text) { SXScanEngineBagId::idItemErrorText.Write(*GetItemBag(), text); }

// The bag is made at the first request, so asking for it just to look costs an allocation;
// PeekItemBag avoids that.
CBagPtr CItem::GetItemBag() const
{
    std::lock_guard<std::mutex> guard(m_bagLock);
    if (!m_ptrItemBag)
    {
        m_ptrItemBag = std::make_shared<CBag>();
        m_bHasItemBag.store(true, std::memory_order_release);
    }
    return m_ptrItemBag;
}

CBagPtr CItem::PeekItemBag() const
{
    // Lets an item without a bag answer without the lock. The acquire pairs with the release
    // stores in GetItemBag and SetItemBag.
    if (!m_bHasItemBag.load(std::memory_order_acquire))
        return CBagPtr();
    std::lock_guard<std::mutex> guard(m_bagLock);
    return m_ptrItemBag;
}

void CItem::SetItemBag(const CBagPtr& ptrBag)
{
    std::lock_guard<std::mutex> guard(m_bagLock);
    m_ptrItemBag = ptrBag;
    m_bHasItemBag.store(ptrBag != nullptr, std::memory_order_release);
}

// The item takes ownership of the pointer. A second one under the same id replaces the first,
// which is deleted.
void CItem::AddInterface(int id, CItemInterface* pInterface)
{
    for (auto& entry : m_interfaces)
    {
        if (entry.first == id)
        {
            entry.second.reset(pInterface);
            return;
        }
    }
    m_interfaces.emplace_back(id, std::unique_ptr<CItemInterface>(pInterface));
}

// The item keeps ownership: the pointer is good until its id is replaced, Reuse clears the list or
// the item goes. An unknown id gives null.
CItemInterface* CItem::GetInterface(int id) const
{
    for (const auto& entry : m_interfaces)
    {
        if (entry.first == id)
            return entry.second.get();
    }
    return nullptr;
}
