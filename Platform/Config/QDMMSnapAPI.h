#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/QDMMbase.h"
#include "Platform/Config/SMControlHostInfo.h"

// The media-management snapshot client: control hosts from the server fixtures' "controlhosts"
// folder ("<id>.json": "id", "user", "password" (encoded), "arrayId").
class QDMMSnapAPI : public QDMMbase
{
public:
    explicit QDMMSnapAPI(int platformCode);
    ~QDMMSnapAPI() override;

    // Fills the record; false with the error set (1168) when the control host is unknown.
    bool getControlHostByControlHostId(uint32_t controlHostId, SMControlHostInfo& info);

private:
    int m_reserved;
    std::string m_reservedText;
};
