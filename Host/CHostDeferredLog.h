#pragma once
#include <functional>
#include <memory>
#include <string>

// The log of a command-line tool that writes its file only when a line was logged: until Finish
// the lines are kept in memory (the writer itself writes nowhere), then, if there are any, the
// folder is made, the file opened and the lines written in their order, each with its function
// and source line (the time and thread are those of the writing). A command-line mistake or a
// refused command that logs nothing makes no folder and no file. Lines of a run that ends without
// Finish (a crash) are lost.
class CHostDeferredLog
{
public:
    // `prepare` makes the file's folder; false, or an empty path: the lines go nowhere.
    CHostDeferredLog(const std::string& strPath, std::function<bool()> prepare);
    ~CHostDeferredLog();

    void Finish();

private:
    struct SLines;
    std::string m_strPath;
    std::function<bool()> m_prepare;
    std::shared_ptr<SLines> m_ptrLines;

    CHostDeferredLog(const CHostDeferredLog&) = delete;
    CHostDeferredLog& operator=(const CHostDeferredLog&) = delete;
};
