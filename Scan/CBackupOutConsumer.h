#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// The writer of the scan-failures file: one line per failed item, "<kind> <path>:<code>", where
// kind is "file" for a regular file and "folder" for every other entry, path is the item's
// source path in the collect-line name encoding (a name holding a line break cannot split or
// forge a record), and code is the item bag's "errorCode" (14 when it is missing or not an
// integer); CFailureListLine writes it. Readers take the code after the last ":".
//
// The file is a work file: the lines go to a temporary file that Close renames over the name.
// Several threads may write at once (the collect writer serialises its lines); the processed
// count is the number of lines written.
class CBackupOutConsumer : public CFlatCollectFile
{
public:
    CBackupOutConsumer(const std::string& strFileName, const std::string& strMode);
    ~CBackupOutConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    // The failure line of an item, without the line end: "<file|folder> <path>:<code>", and
    // "#<text>" after the code when the item bag has an "errorText".
    static std::string FormatLine(const CItem& item);
    // The item bag's "errorCode", or 14 when it cannot be read as an integer.
    static int ReadErrorCode(const CItem& item);
};

typedef std::shared_ptr<CBackupOutConsumer> CBackupOutConsumerPtr;
