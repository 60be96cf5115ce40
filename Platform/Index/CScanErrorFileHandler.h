#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Index/CScanErrorFileData.h"

// The scan-error file "ScanError.qdf" of a results folder: errors the scan met but that did not
// fail it, for the phases that follow. One line per entry, in the order written:
//
//   <code, 0x and eight hex digits> <kind, decimal> <message, encoded as collect names are>
//
// WriteMessage adds one line; the file is rewritten whole each time (temporary name, then
// renamed), so it is never seen cut short.
class CScanErrorFileHandler
{
public:
    static constexpr const char* kFileName = "ScanError.qdf";

    explicit CScanErrorFileHandler(const std::string& strFolder);

    std::string GetFilePath() const;
    CZuError WriteMessage(const CScanErrorFileData& data);
    // Reads the entries back (tests and the phases that follow); a missing file has none.
    CZuError ReadMessages(std::list<CScanErrorFileData>& listData) const;

private:
    std::string m_strFolder;
};
