#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/TempFsUTF.h"
#include "Base/auto_fileptr.h"
#include "Scan/Unix/HLinkGroupElement.h"

enum _HCOLLECTFILEMODE
{
    HCOLLECT_READ = 0,
    HCOLLECT_APPEND = 1
};
typedef _HCOLLECTFILEMODE HCOLLECTFILEMODE;

// One hard-link collect file: for one scanned volume, a record per path of every file that has
// two or more links. The file is named "H" + collect base name + collect number + extension in
// the results folder (".qdf" for the scan's files, ".tmp" for the parts the split writes), beside
// the ordinary collect file of the same number.
//
// Format (text, one line per record, each ended by "\n"): the first line is "# /"; a record is
// "#", the inode number, the device number, the change time in seconds and the size, then the
// path, separated by single blanks; the path runs to the end of the line. The recorder writes the
// path in the work-file name encoding (escapeFileName), so a record is always one line; records
// copied by the split keep the path text as read.
//
// The object opens the file in one mode for its lifetime: appending (records reach the file at
// once) or reading. No lock: the manager's users serialise access. Files are opened without
// following a link in their place, regular files only, created 0640.
//
// A file written to is closed with Close, which makes it durable and answers any failure: only
// then is it whole for the split that reads it. The destructor of a file still open closes it
// as a last resort and can only log a failure.
class HCollectFile
{
public:
    // Opens the file; HardLinkManagerBaseException "Could not create the HCollectFile object
    // properly: " followed by why (the open's error text) when it cannot be opened. A new or
    // empty file opened for appending gets its header line.
    HCollectFile(const std::string& strDirectory, const std::string& strBaseName, uint32_t nCollectNumber,
                 HCOLLECTFILEMODE eMode, std::string strExtension);
    virtual ~HCollectFile();

    // Closes the file. For a file opened for appending: flushes it, makes it durable and closes
    // it; a failure of any of these (or an earlier failed write) is the errno error "Cannot close
    // the hard-link collect file [%s]". Closing a closed file succeeds.
    CZuError Close();

    // Appends the record of one path; true, or HardLinkManagerBaseException "Could not insert
    // entry in hard link collect file." (also for an object opened for reading, and for a record
    // RecordProblem refuses). The flag does not change what is written.
    bool InsertEntryInHCollectFile(const std::string& strPath, const statBuffer_t& status, bool bFromSplit);
    // Why a record cannot hold this path and size (a line feed in the path, a negative size);
    // nullptr when it can. The one rule of a record's values: InsertEntryInHCollectFile writes no
    // record that breaks it, and GetHLGroupsMap refuses a file that holds one.
    static const char* RecordProblem(const std::string& strPath, int64_t llSize);
    // Reads the whole file and appends every record to the group of its file (the map is not
    // cleared). The file must read as the recorder writes it: the header "# /" first, then only
    // records ("# " and five blank-separated fields: inode, device and size as decimal numbers,
    // the change time as a signed one, then the path to the end of the line), every line ended by
    // a line feed. Anything else (an empty file, a line that is no record, a malformed number, a
    // last line cut short) is damage: logged as Win32 13 "The hard-link collect file [<path>] is
    // incomplete or damaged: line <n>: ...", raised as the pending cause with the path and thrown
    // as HardLinkManagerBaseException "Could not create the HL groups map: <that text>"; a read
    // error throws "Could not create the HL groups map". Nothing of a file that fails is added.
    bool GetHLGroupsMap(HLGroupsMap_t& groups);

    const std::string& GetHCollectFileName(int nUnused) const;
    HCOLLECTFILEMODE fileMode() const { return m_eMode; }

    // folder + "/H" + base + number + extension.
    static std::string GetHCollectFilePath(int nNumber, const std::string& strDirectory, const std::string& strBaseName,
                                           std::string strExtension);
    // folder + "/" + base + number + extension: the ordinary collect file of that number.
    static std::string GetCollectFilePath(int nNumber, const std::string& strDirectory, const std::string& strBaseName,
                                          std::string strExtension);

private:
    HCollectFile(const HCollectFile&) = delete;
    HCollectFile& operator=(const HCollectFile&) = delete;

    void Open();

    uint32_t m_nCollectNumber;
    std::string m_sPath;
    auto_fileptr m_ofs;
    auto_fileptr m_ifs;
    HCOLLECTFILEMODE m_eMode;
    std::string m_sDirectory;
    std::string m_sExtension;
};
