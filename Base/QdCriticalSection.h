#pragma once
#include <memory>

#include "Base/QdCriticalSectionH.h"

// Recursive lock over a platform implementation object. Construction throws the text
// "Not enough memory to initialize QdCriticalSection" (const char*) when the object cannot be made.
class QdCriticalSection
{
public:
    QdCriticalSection();
    ~QdCriticalSection();

    void Lock();
    bool TryLock();
    void Unlock();

private:
    QdCriticalSection(const QdCriticalSection&) = delete;
    QdCriticalSection& operator=(const QdCriticalSection&) = delete;

    std::unique_ptr<QdCriticalSectionH> m_impl;
};
