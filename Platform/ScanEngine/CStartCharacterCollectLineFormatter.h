#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CCollectLineFormatter.h"
#include "Platform/ScanEngine/CStartCharacterCommonInfo.h"

// The line formatter of the numbered-column collect files: three start characters chosen by the
// consumer, and the consumer's shared common information.
class CStartCharacterCollectLineFormatter : public CCollectLineFormatter
{
public:
    CStartCharacterCollectLineFormatter(const CStartCharacterCommonInfoPtr& ptrCommonInfo, char cFirst, char cSecond,
                                        char cThird)
        : m_ptrCommonInfo(ptrCommonInfo), m_strStart{cFirst, cSecond, cThird}
    {
    }
    ~CStartCharacterCollectLineFormatter() override;

    std::string GetStartCharacters() const override { return m_strStart; }
    const CStartCharacterCommonInfoPtr& GetCommonInfo() const { return m_ptrCommonInfo; }

private:
    CStartCharacterCommonInfoPtr m_ptrCommonInfo;
    std::string m_strStart;
};

typedef std::shared_ptr<CStartCharacterCollectLineFormatter> CStartCharacterCollectLineFormatterPtr;
