#pragma once
#include <memory>
#include <string>

namespace QdACL
{
// The platform's access-control helper. The scan asks one question of it: whether the file
// system that holds a path carries user extended attributes.
class Helper
{
public:
    // The helper of a kind (the scan uses 19); a new object each time.
    static std::shared_ptr<Helper> getInstance(int type);
    explicit Helper(int type) : m_type(type) {}
    virtual ~Helper() {}

    // Non-zero when user extended attributes work on the path's file system (asking for one that
    // is not there answers "no such attribute", not "not supported"); 0 otherwise or when the
    // path cannot be examined. Links are not followed.
    int isUserXattrSupported(const std::string& path) const;
    int GetType() const { return m_type; }

private:
    int m_type;
};
}  // namespace QdACL
