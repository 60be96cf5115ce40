#pragma once
#include <dirent.h>

#include <string>

#include "Base/CZuError.h"

// One entry of a folder as CSimpleFolderIterator reports it.
class CSimpleFolderItem
{
public:
    enum EKind
    {
        eFile,    // a regular file
        eFolder,
        eLink,    // a symbolic link (neither file nor folder; never followed)
        eOther    // a FIFO, device or socket
    };

    const std::string& GetName() const { return m_name; }
    const std::string& GetFullPath() const { return m_fullPath; }
    EKind GetKind() const { return m_kind; }
    bool IsFolder() const { return m_kind == eFolder; }
    bool IsFile() const { return m_kind == eFile; }
    bool IsLink() const { return m_kind == eLink; }

private:
    friend class CSimpleFolderIterator;
    std::string m_name;
    std::string m_fullPath;
    EKind m_kind = eOther;
};

// The entries of one folder, in the order the file system gives them, without "." and "..".
// The folder is opened without following a symbolic link in its place; each entry's kind is its
// own (a link is reported as a link, never as what it points to).
class CSimpleFolderIterator
{
public:
    CSimpleFolderIterator();
    ~CSimpleFolderIterator();
    CSimpleFolderIterator(const CSimpleFolderIterator&) = delete;
    CSimpleFolderIterator& operator=(const CSimpleFolderIterator&) = delete;

    // The filter is not used (every entry is reported).
    CZuError Open(const std::string& folder, const char* filter = nullptr);
    // The next entry; Win32 18 ("no more files") when none is left, other errors as they come.
    CZuError GetNextItem(CSimpleFolderItem& item);

private:
    DIR* m_dir;
    std::string m_folder;
};
