#pragma once
#include <sys/types.h>

#include <string>

// A child process that holds a file until the object goes: it keeps a descriptor open, or a
// mapping (its descriptor closed), or a write lock. The constructor returns once the child holds
// the file (or failed to); the child answers over a pipe, so no test waits by time. The child
// ends when the parent closes the release pipe, or by its own alarm after 30 seconds.
class CHoldingChild
{
public:
    enum EHold
    {
        eOpen,
        eMapped,
        eLocked
    };

    CHoldingChild(const std::string& path, EHold hold);
    ~CHoldingChild();
    CHoldingChild(const CHoldingChild&) = delete;
    CHoldingChild& operator=(const CHoldingChild&) = delete;

    bool Holding() const { return m_bHolding; }
    // Lets the child end and waits for it.
    void Release();

private:
    pid_t m_pid;
    int m_releaseFd;
    bool m_bHolding;
};
