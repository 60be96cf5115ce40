/*
 * Holds a message as a tree of named nodes with text, attributes and child nodes, and converts it
 * to and from XML through the nested Codec. Scalar setters store attributes, while objects and
 * list items are child elements; the scalar getters accept either form. Reading builds a separate
 * tree and swaps it in only when the whole document has been accepted, so a failed read leaves the
 * content as it was. Failures return a status and leave their text in m_lastError. Nothing here
 * locks, and even const methods such as serialize write m_lastError, so threads that share a
 * message need a lock of their own.
 */
#include "Platform/Config/CNMessageBase.h"

#include <strings.h>

#include "Base/CAtomicFileWriter.h"
#include "Base/CZuXDocument.h"
#include "Base/CZuXParser.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"

namespace
{
// Ties a family and type to the root element name that is written, and that a document must have
// to be read.
struct KnownMessage
{
    int family;
    int type;
    const char* rootName;
};

// Changing a name here changes the XML of that message in both directions: documents with the old
// root name are then refused with eWrongRoot.
const KnownMessage kKnownMessages[] = {
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeDataAccessNodes, "App_DataAccessNodes"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeBackupConfigurationNodes, "App_BackupConfigurationNodes"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList, "App_JobErrorDecisionRuleList"},
    {CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeGenericEntity, "QdEntities_GenericEntity"},
    {CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeClientEntity, "QdEntities_ClientEntity"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeGpfsFileSetConfig, "App_GpfsFileSetConfig"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeGpfsFileSetConfigList, "App_GpfsFileSetConfigList"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysReq, "App_GetHonorArchiverRetentionDaysReq"},
    {CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysResp,
     "App_GetHonorArchiverRetentionDaysResp"},
    {CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions, "VirtualServer_VMCatalogOptions"},
    {CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy, "Wex_ConfigurationPolicy"},
    {CNMessageBase::eFamilyWex, CNMessageBase::eTypeContentIndexFileFilters, "Wex_ContentIndexFileFilters"},
    {CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeConfigurationPolicyEntity, "QdEntities_ConfigurationPolicyEntity"},
    {CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseRequest, "databrowse_BrowseRequest"},
    {CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseResponseList, "databrowse_BrowseResponseList"},
    {CNMessageBase::eFamilyWex, CNMessageBase::eTypeFsBlockBackupConfig, "Wex_FsBlockBackupConfig"},
    {CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBkpJobDetailsXml, "JobManager_BkpJobDetailsXml"},
    {CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBlockLvlBkpJob, "JobManager_BlockLvlBkpJob"},
    {CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBlockLvlVolumeInfo, "JobManager_BlockLvlVolumeInfo"},
};

// Deeper messages are refused rather than walked recursively without bound: no deeper than the
// XML parser reads and documents write (the root is at depth 0 here, at level 1 there).
const int kMaxDepth = int(CZuXParser::kMaxElementDepth) - 1;

// Empty text counts as blank too, since the search then finds nothing.
bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}
} // namespace

// Conversion between a message tree and an XML document.
class CNMessageBase::Codec
{
public:
    // Fills message from node and calls itself for each child element. On failure the message is
    // left partly filled, which is why FromDocument hands it a temporary one.
    static bool FromNode(const CZuXNode& node, CNMessageBase& message, int depth, std::string& error)
    {
        if (depth > kMaxDepth)
        {
            error = "XML nesting is too deep";
            return false;
        }
        message.m_name = node.GetName();
        message.m_attributes = node.GetAttributes();
        std::vector<CZuXNode> children = node.GetChildNodes();
        message.m_text = node.GetText();
        // An element without children keeps its text even when that is only spaces, because there
        // it may be the value itself.
        if (!children.empty() && IsBlank(message.m_text))
            message.m_text.clear(); // indentation between child elements
        message.m_children.clear();
        for (const CZuXNode& child : children)
        {
            // Child nodes carry no family or type; the recursive call gives them their name from
            // the element.
            auto entry = std::make_shared<CNMessageBase>(0, 0, std::string());
            if (!FromNode(child, *entry, depth + 1, error))
                return false;
            message.m_children.push_back(entry);
        }
        return true;
    }

    // Expects node to exist already under the message's name, and adds the attributes, text and
    // children to it. A message holds its text as one string, so text that stood between child
    // elements is written ahead of them.
    static bool ToNode(const CNMessageBase& message, CZuXNode& node, int depth, std::string& error)
    {
        if (depth > kMaxDepth)
        {
            error = "message nesting is too deep";
            return false;
        }
        for (const auto& attribute : message.m_attributes)
        {
            CZuError e = node.SetAttribute(attribute.first, attribute.second);
            if (e.IsError())
            {
                error = e.AsString(eErrorOutputText);
                return false;
            }
        }
        if (!message.m_text.empty())
        {
            CZuError e = node.SetText(message.m_text);
            if (e.IsError())
            {
                error = e.AsString(eErrorOutputText);
                return false;
            }
        }
        for (const CNMessageBasePtr& child : message.m_children)
        {
            // A child's name is not checked when it is added to the message, so a name that XML
            // does not allow first shows up here, as a node that does not exist.
            CZuXNode childNode(node.AppendNode(child->m_name.c_str()));
            if (!childNode.Exists())
            {
                error = "invalid element name [" + child->m_name + "]";
                return false;
            }
            if (!ToNode(*child, childNode, depth + 1, error))
                return false;
        }
        return true;
    }

    // The root name is compared without regard to case, while member names elsewhere must match
    // exactly.
    static int FromDocument(const CZuXDocument& document, CNMessageBase& message)
    {
        CZuXNode root = document.GetRoot();
        std::string rootName = root.GetName();
        if (strcasecmp(rootName.c_str(), message.m_name.c_str()) != 0)
        {
            message.m_lastError = "root element [" + rootName + "] is not [" + message.m_name + "]";
            return eWrongRoot;
        }
        // Parsing goes into this temporary so that an error deep in the document cannot leave half
        // of it in the message.
        CNMessageBase parsed(message.m_family, message.m_type, message.m_name);
        std::string error;
        if (!FromNode(root, parsed, 0, error))
        {
            message.m_lastError = error;
            return eMalformed;
        }
        parsed.m_name = message.m_name;
        // Only the content is taken over. The message keeps its own family, type and spelling of
        // the root name, so a root that differed in case is written back in the message's
        // spelling.
        message.m_text.swap(parsed.m_text);
        message.m_attributes.swap(parsed.m_attributes);
        message.m_children.swap(parsed.m_children);
        message.m_lastError.clear();
        return eOk;
    }
};

CNMessageBase::CNMessageBase(int family, int type)
    : m_family(family), m_type(type), m_name(RootNameFor(family, type))
{
}

CNMessageBase::CNMessageBase(int family, int type, const std::string& elementName)
    : m_family(family), m_type(type), m_name(elementName)
{
}

CNMessageBase::CNMessageBase(const CNMessageBase& other) : m_family(0), m_type(0)
{
    CopyFrom(other);
}

CNMessageBase& CNMessageBase::operator=(const CNMessageBase& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CNMessageBase::~CNMessageBase() {}

// Makes a deep copy: each child is copied through the copy constructor, which comes back here for
// its own children. The two trees share no nodes afterwards, so changing one does not affect the
// other.
void CNMessageBase::CopyFrom(const CNMessageBase& other)
{
    m_family = other.m_family;
    m_type = other.m_type;
    m_name = other.m_name;
    m_text = other.m_text;
    m_attributes = other.m_attributes;
    // The new children are collected before the old ones are let go, because other may be a node
    // inside this message's own tree and must stay alive until it has been read.
    std::vector<CNMessageBasePtr> children;
    children.reserve(other.m_children.size());
    for (const CNMessageBasePtr& child : other.m_children)
        children.push_back(std::make_shared<CNMessageBase>(*child));
    m_children.swap(children);
    m_lastError.clear();
}

// A pair that is not in the table gets a name made from its numbers: family 7 and type 3 would
// give "CNMessage_7_3".
std::string CNMessageBase::RootNameFor(int family, int type)
{
    for (const KnownMessage& known : kKnownMessages)
    {
        if (known.family == family && known.type == type)
            return known.rootName;
    }
    return "CNMessage_" + std::to_string(family) + "_" + std::to_string(type);
}

int CNMessageBase::Initialize()
{
    reset();
    return eOk;
}

// Family, type and name stay, so the message can be filled again and is written under the same
// root.
void CNMessageBase::reset()
{
    m_text.clear();
    m_attributes.clear();
    m_children.clear();
    m_lastError.clear();
    m_lastFileError = CZuError();
}

// Builds a whole document from the tree before any text is produced, so a bad name or too deep a
// tree returns without touching xml. Go by the returned status: success does not clear the
// m_lastError of an earlier failure.
int CNMessageBase::serialize(std::string& xml, bool pretty) const
{
    CZuXDocument document;
    CZuXNode root(document.AppendNode(m_name.c_str()));
    if (!root.Exists())
    {
        m_lastError = "invalid root element name [" + m_name + "]";
        return eMalformed;
    }
    std::string error;
    if (!Codec::ToNode(*this, root, 0, error))
    {
        m_lastError = error;
        return eMalformed;
    }
    BZuXFormat::FORMAT_FLAGS flags = BZuXFormat::FORMAT_NO_DECLARATION | BZuXFormat::FORMAT_SHORT_EMPTY;
    if (pretty)
        flags = flags | BZuXFormat::FORMAT_PRETTY;
    CZuError e = document.SaveAsString(xml, BZuXFormat(flags));
    if (e.IsError())
    {
        m_lastError = e.AsString(eErrorOutputText);
        return eMalformed;
    }
    return eOk;
}

int CNMessageBase::unserialize(const std::string& xml)
{
    CZuXDocument document;
    CZuError e = document.LoadFromString(xml);
    if (e.IsError())
    {
        m_lastError = e.AsString(eErrorOutputText);
        return eMalformed;
    }
    return Codec::FromDocument(document, *this);
}

// The message is serialized in full first, so one that cannot be written as XML returns before the
// file at path is touched. Only a failed write sets m_lastFileError.
int CNMessageBase::dumpXmlToFile(const std::string& path, mode_t mode) const
{
    std::string xml;
    int result = serialize(xml, true);
    if (result != eOk)
        return result;
    xml += '\n';
    CZuError e = CAtomicFileWriter::WriteWholeFile(path, xml, mode);
    if (e.IsError())
    {
        m_lastError = e.AsString(eErrorOutputText);
        m_lastFileError = e;
        return eIoError;
    }
    return eOk;
}

int CNMessageBase::readXmlFromFile(const std::string& path)
{
    CZuXDocument document;
    CZuError e = document.LoadFromFile(path);
    if (e.IsError())
    {
        m_lastError = e.AsString(eErrorOutputText);
        m_lastFileError = e;
        // An error that carries an errno means the file could not be read; any other is put down
        // to its content. m_lastFileError keeps the full error in both cases.
        return FXErrorUtil::IsErrNo(e) ? eIoError : eMalformed;
    }
    return Codec::FromDocument(document, *this);
}

// The pointer leads into m_attributes and is valid only until an attribute is added or removed.
const std::string* CNMessageBase::FindAttribute(const std::string& name) const
{
    for (const auto& attribute : m_attributes)
    {
        if (attribute.first == name)
            return &attribute.second;
    }
    return nullptr;
}

// Overwrites in place, so a name occurs once, as XML demands of attributes, and keeps its position
// in the output.
void CNMessageBase::SetAttribute(const std::string& name, const std::string& value)
{
    for (auto& attribute : m_attributes)
    {
        if (attribute.first == name)
        {
            attribute.second = value;
            return;
        }
    }
    m_attributes.emplace_back(name, value);
}

// A member with an empty value still counts as set.
bool CNMessageBase::isSet(const std::string& member) const
{
    return FindAttribute(member) != nullptr || getobject(member) != nullptr;
}

// Reads an optional sign and decimal digits, or hexadecimal after "0x" when there is no minus
// sign: "+0x1F" gives 31. The whole text from there on must be digits, and value is written only
// on success.
bool CNMessageBase::ParseInt64(const std::string& text, int64_t& value)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    // The size test asks for at least one character after "0x".
    if (!negative && text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
    {
        base = 16;
        pos += 2;
    }
    uint64_t result = 0;
    // Hexadecimal may use all 64 bits, so "0xFFFFFFFFFFFFFFFF" gives -1. A negative decimal may
    // reach 2^63, one more than a positive one, so that the smallest int64_t can be read.
    uint64_t limit = base == 16 ? UINT64_MAX : (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
    if (!FXString::ParseDigits(text, pos, text.size(), base, limit, result))
        return false;
    // Negating in unsigned arithmetic avoids signed overflow for "-9223372036854775808", whose
    // magnitude does not fit int64_t.
    value = negative ? int64_t(uint64_t(0) - result) : int64_t(result);
    return true;
}

int CNMessageBase::setint64(const std::string& member, int64_t value)
{
    SetAttribute(member, std::to_string(value));
    return eOk;
}

// Tells a missing member (eNotFound) from one whose text is no integer (eBadValue), and leaves
// value untouched in both cases.
int CNMessageBase::getint64(const std::string& member, int64_t& value) const
{
    std::string text;
    int result = getstring(member, text);
    if (result != eOk)
        return result;
    int64_t parsed;
    if (!ParseInt64(text, parsed))
        return eBadValue;
    value = parsed;
    return eOk;
}

// A child element of the same name stays in place, but getstring looks at attributes first and so
// returns the new value.
int CNMessageBase::setstring(const std::string& member, const std::string& value)
{
    SetAttribute(member, value);
    return eOk;
}

int CNMessageBase::getstring(const std::string& member, std::string& value) const
{
    // An attribute, or else the text of a child element of that name.
    if (const std::string* attribute = FindAttribute(member))
    {
        value = *attribute;
        return eOk;
    }
    if (CNMessageBasePtr child = getobject(member))
    {
        value = child->m_text;
        return eOk;
    }
    return eNotFound;
}

// Removes the attribute and every child element of that name; eOk also when there was none.
int CNMessageBase::removeMember(const std::string& member)
{
    for (auto it = m_attributes.begin(); it != m_attributes.end();)
        it = it->first == member ? m_attributes.erase(it) : it + 1;
    for (auto it = m_children.begin(); it != m_children.end();)
        it = (*it)->m_name == member ? m_children.erase(it) : it + 1;
    return eOk;
}

// Returns the first child of that name, or null. The pointer is shared with the tree, not a copy,
// so a change made through it changes this message.
CNMessageBasePtr CNMessageBase::getobject(const std::string& member) const
{
    for (const CNMessageBasePtr& child : m_children)
    {
        if (child->m_name == member)
            return child;
    }
    return CNMessageBasePtr();
}

// Adds an empty child when none exists, so the result is never null and can be filled in place.
CNMessageBasePtr CNMessageBase::getObjectAccessor(const std::string& member)
{
    CNMessageBasePtr child = getobject(member);
    if (!child)
        child = addlistobject(member);
    return child;
}

// Replaces all children of that name by one copy, which goes to the end of the child order.
int CNMessageBase::setobject(const std::string& member, const CNMessageBase& value)
{
    // Copied before anything is erased, since value may be one of the children about to be
    // removed.
    auto copy = std::make_shared<CNMessageBase>(value);
    copy->m_name = member;
    for (auto it = m_children.begin(); it != m_children.end();)
        it = (*it)->m_name == member ? m_children.erase(it) : it + 1;
    m_children.push_back(copy);
    return eOk;
}

// Children come in document order and are shared with this message; an unknown name gives an empty
// list.
std::vector<CNMessageBasePtr> CNMessageBase::getlistobject(const std::string& member) const
{
    std::vector<CNMessageBasePtr> list;
    for (const CNMessageBasePtr& child : m_children)
    {
        if (child->m_name == member)
            list.push_back(child);
    }
    return list;
}

// Appends even when children of that name exist, which is how a list grows; getObjectAccessor
// reuses the first one instead.
CNMessageBasePtr CNMessageBase::addlistobject(const std::string& member)
{
    auto child = std::make_shared<CNMessageBase>(0, 0, member);
    m_children.push_back(child);
    return child;
}

// Stores a copy under the name member, whatever value was called, so later changes to value do not
// reach the message.
int CNMessageBase::addlistobject(const std::string& member, const CNMessageBase& value)
{
    auto copy = std::make_shared<CNMessageBase>(value);
    copy->m_name = member;
    m_children.push_back(copy);
    return eOk;
}

// Looks only at child elements, so a value stored with setstring, which is an attribute, does not
// appear. Items without text are kept as empty strings.
std::list<std::string> CNMessageBase::getliststring(const std::string& member) const
{
    std::list<std::string> list;
    for (const CNMessageBasePtr& child : m_children)
    {
        if (child->m_name == member)
            list.push_back(child->m_text);
    }
    return list;
}

int CNMessageBase::addliststring(const std::string& member, const std::string& value)
{
    addlistobject(member)->m_text = value;
    return eOk;
}

// Items whose text is no integer are left out, so the result can be shorter than that of
// getlistobject and their indexes need not match.
std::vector<int64_t> CNMessageBase::getlistint(const std::string& member) const
{
    std::vector<int64_t> list;
    for (const CNMessageBasePtr& child : m_children)
    {
        int64_t value;
        if (child->m_name == member && ParseInt64(child->m_text, value))
            list.push_back(value);
    }
    return list;
}

// Written in decimal with its sign, a form that ParseInt64 reads back over the whole int64_t
// range.
int CNMessageBase::addlistint(const std::string& member, int64_t value)
{
    addlistobject(member)->m_text = std::to_string(value);
    return eOk;
}
