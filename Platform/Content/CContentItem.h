#pragma once
#include <memory>
#include <string>

// One content entry handed to and returned by the content preprocessor.
class CContentItem
{
public:
    CContentItem() {}
    explicit CContentItem(const std::string& content) : m_content(content) {}
    void SetContent(const std::string& content) { m_content = content; }
    const std::string& GetContent() const { return m_content; }

private:
    std::string m_content;
};

typedef std::shared_ptr<CContentItem> CContentItemPtr;
