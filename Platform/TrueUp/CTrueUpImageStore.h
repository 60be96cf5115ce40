#pragma once
#include <memory>
#include <string>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuError.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

// Reads and writes true-up images: dir-change image files of the job-results folder whose
// records carry true-up item data. The image files are the dir-change index container's: images
// are written and compared only through the container (its backing-file layout, path order and
// record text), with CTrueUpDirChangeFormatter as the record formatter and CTrueUpDirChangeParser
// as the parser of both images, so that any reader of dir-change images can load them.
//
// GetInstance answers the installed store (SetInstance; tests put their own in) or, when none is
// installed, the store over the dir-change index container (CTrueUpDirChangeImageStore). A
// failed image operation is taken by the true-up steps as a failed index browse or comparison
// (the job goes on without true-up).
class CTrueUpImageStore
{
public:
    // Receives the records of a new image, in any order; nothing is visible under the image's
    // name before Commit succeeds. Destroyed without Commit: no image is left.
    class IWriter
    {
    public:
        virtual ~IWriter();
        virtual CZuError Add(const std::string& strPath, bool bFolder, const CTrueUpDirChangeItemDataImplPtr& ptrData) = 0;
        virtual CZuError Commit() = 0;
    };

    // The records of two images, walked together in path order: a path only in the index image,
    // only in the scan's image, or in both. An error returned by the sink ends the walk and is
    // the walk's result.
    class ICompareSink
    {
    public:
        virtual ~ICompareSink();
        virtual CZuError OnlyInIndexImage(const std::string& strPath, bool bFolder,
                                          const CTrueUpDirChangeItemDataImplPtr& ptrIndex) = 0;
        virtual CZuError OnlyInScanImage(const std::string& strPath, bool bFolder,
                                         const CTrueUpDirChangeItemDataImplPtr& ptrScan) = 0;
        virtual CZuError InBothImages(const std::string& strPath, bool bIndexFolder,
                                      const CTrueUpDirChangeItemDataImplPtr& ptrIndex, bool bScanFolder,
                                      const CTrueUpDirChangeItemDataImplPtr& ptrScan) = 0;
    };

    CTrueUpImageStore() {}
    virtual ~CTrueUpImageStore();

    // Starts a new image at the path (created or replaced when the writer commits); its closing
    // line names llJobId as the job that wrote it.
    virtual CZuError CreateImage(const std::string& strPath, int64_t llJobId, std::unique_ptr<IWriter>& ptrWriter) = 0;
    // Walks both images; the abort check is asked as the walk goes on (Win32 995 when it answers
    // true). A missing image file is an error.
    virtual CZuError Compare(const std::string& strIndexImage, const std::string& strScanImage, ICompareSink& sink,
                             CAbortOperationCheck& abortCheck) = 0;

    // Empty only when memory runs out.
    static std::shared_ptr<CTrueUpImageStore> GetInstance();
    // Installs a store; an empty pointer restores the store over the container.
    static void SetInstance(std::shared_ptr<CTrueUpImageStore> ptrStore);

private:
    CTrueUpImageStore(const CTrueUpImageStore&) = delete;
    CTrueUpImageStore& operator=(const CTrueUpImageStore&) = delete;
};

typedef std::shared_ptr<CTrueUpImageStore> CTrueUpImageStorePtr;
