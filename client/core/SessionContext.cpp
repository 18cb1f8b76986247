// CSessionContext: construction, configuration file and launch URL.
#include "client/core/SessionContext.h"

#include "client/core/AppFolders.h"
#include "client/core/IniReader.h"
#include "client/core/LaunchUrl.h"
#include "client/core/LogFile.h"
#include "client/core/ScopedLock.h"
#include "client/core/TextHelpers.h"
#include "platform/Folders.h"
#include "platform/TextSource.h"

#include <arpa/inet.h>
#include <mutex>

#ifndef KIRAVO_DEFAULT_GATEWAY_HOST
// Creates and destroys the shared session context and fills it from built-in defaults, then from
// the configuration file, and on request from the launch URL. GetInstance makes the object on
// first use and points the platform's text and locale lookups at its language table;
// DestroyInstance takes those lookups away before the table is freed. ParseLaunchUrl reads
// m_commandLine, so that field must be set before the call.
#define KIRAVO_DEFAULT_GATEWAY_HOST L"127.0.0.1"
#endif
#ifndef KIRAVO_DEFAULT_GATEWAY_IP2
#define KIRAVO_DEFAULT_GATEWAY_IP2 L"127.0.0.1"
#endif

namespace {

// Guards g_instance and g_closed only, not the fields of the context they lead to.
std::mutex g_instanceLock;
CSessionContext* g_instance = nullptr;
bool g_closed = false;

constexpr uint32_t kDefaultRoomId = 1120150128;

} // namespace

CSessionContext* CSessionContext::GetInstance()
{
    std::lock_guard guard(g_instanceLock);
    if (!g_instance && !g_closed) {
        // The constructor runs with g_instanceLock held, and std::mutex is not recursive, so
        // nothing it calls may come back to GetInstance.
        g_instance = new CSessionContext();
        // Skins built from now on take their texts from this session's language.
        CLanguageTable* language = g_instance->GetLanguage();
        // Both lambdas keep a raw pointer to a table that m_language owns, so they must not
        // outlive the context.
        platform::SetTextLookup([language](int id) { return language->GetText(id); });
        platform::SetLocaleLookup(
            [language] { return std::string(CLanguageTable::LocaleOfType(language->GetType())); });
    }
    return g_instance;
}

void CSessionContext::DestroyInstance(AfterDestroy after)
{
    CSessionContext* doomed;
    {
        std::lock_guard guard(g_instanceLock);
        doomed = g_instance;
        g_instance = nullptr;
        if (doomed) {
            platform::SetTextLookup(nullptr);
            platform::SetLocaleLookup(nullptr);
        }
        // Set even when no context existed, so closing before the first use also prevents
        // creation; kRecreateOnUse lifts an earlier close.
        g_closed = after == AfterDestroy::kClosed;
    }
    // Runs outside the lock, so the destructor does not hold up other callers. Pointers handed out
    // earlier by GetInstance must not be used from here on.
    delete doomed;
}

CSessionContext::CSessionContext(const std::wstring& programFolder)
    : m_programFolder(programFolder.empty() ? GetExeFolder() : programFolder)
{
    // Address and port stay 0 until LoadConfig accepts a [StreamServer] section; until then
    // GetStreamServerNode falls back to m_streamNode.
    m_configuredStreamNode.m_kind = ServerNodeRecord::kStream;
    m_language = std::make_unique<CLanguageTable>(m_programFolder + L"Language/");

    m_room.m_roomId = kDefaultRoomId;
    m_room.m_name = L"物理Abc20122210班";
    m_room.m_duration = L"480";
    m_room.m_teacher = L"Marlox";
    m_room.m_startTime = FormatTime64(L"%Y%m%d%H%M%S", GetTime64Now());

    m_gatewayHost = KIRAVO_DEFAULT_GATEWAY_HOST;
    m_gatewayIp2 = KIRAVO_DEFAULT_GATEWAY_IP2;
    m_gatewayPort = 6789;

    // Must come last: it overrides the gateway defaults above and needs m_language in place to
    // switch the language.
    LoadConfig();
}

CSessionContext::~CSessionContext()
{
    m_mainWnd = nullptr;
    m_roster = nullptr;
}

ServerNodeRecord CSessionContext::GetStreamServerNode() const
{
    if (m_configuredStreamNode.m_ip != 0 && m_configuredStreamNode.m_port != 0)
        return m_configuredStreamNode;
    return m_streamNode;
}

int32_t CSessionContext::NextSequence()
{
    CScopedLock guard(&m_sequenceLock);
    return ++m_sequence;
}

void CSessionContext::SetPen(uint32_t colour, int32_t style, int32_t width, int32_t sequence)
{
    PenRecord pen {colour, style, width, sequence};
    if (pen == m_pen)
        return;
    m_pen = pen;
    // Until SetPenSaver has installed a store, the pen becomes current without being saved.
    if (m_savePen)
        m_savePen(m_pen);
}

void CSessionContext::LoadConfig()
{
    LoadConfig(m_programFolder + L"KiravoM" + L".ini");
}

// A key that is missing or out of range keeps the built-in value: an empty
// host, a port of -1 or a bitrate of -1 would only break the session later.
void CSessionContext::LoadConfig(const std::wstring& iniPath)
{
    if (!platform::IsRegularFile(WideToUtf8String(iniPath))) {
        CLogFile::GetInstance().Write(L"Error : Load INI file failed. the file did not existed.");
        return;
    }
    CIniReader ini(iniPath);
    std::wstring host = ini.GetString(L"gateway", L"ip");
    if (!host.empty())
        m_gatewayHost = host;
    std::wstring ip2 = ini.GetString(L"gateway", L"ip2");
    if (!ip2.empty())
        m_gatewayIp2 = ip2;
    int port = ini.GetInt(L"gateway", L"port");
    // A value of -1 counts as not configured and passes without a warning; 70000 is logged and the
    // port keeps its former value.
    if (port >= 1 && port <= 65535)
        m_gatewayPort = port;
    else if (port != -1)
        CLogFile::GetInstance().Write(L"Warn: [gateway] port %d is out of range, using %d", port, m_gatewayPort);
    int kbps = ini.GetInt(L"bitrate", L"kbps");
    if (kbps > 0)
        m_videoBitrate = kbps;

    int type = ini.GetInt(L"language", L"type");
    // The table is reloaded only when the configured type differs from the current one.
    if (m_language && type != -1 && type != m_language->GetType()) {
        m_language->SetType(type);
        m_language->Load();
    }

    if (ini.HasSection(L"StreamServer")) {
        int id = ini.GetInt(L"StreamServer", L"id");
        std::wstring ip = ini.GetString(L"StreamServer", L"ip");
        int sport = ini.GetInt(L"StreamServer", L"port");
        in_addr addr {};
        // inet_pton takes dotted IPv4 text, not host names, and yields the address in network
        // order, as m_ip expects.
        bool validIp = !ip.empty() && inet_pton(AF_INET, WideToUtf8String(ip).c_str(), &addr) == 1;
        // All three values must pass before one is stored, so the node is never half configured;
        // the upper bounds keep the 16-bit casts from cutting a value.
        if (id > 0 && id <= 0xFFFF && validIp && sport > 0 && sport <= 65535) {
            m_configuredStreamNode.m_id = static_cast<uint16_t>(id);
            m_configuredStreamNode.m_ip = addr.s_addr;
            m_configuredStreamNode.m_port = static_cast<uint16_t>(sport);
        } else if (!ip.empty() && !validIp) {
            CLogFile::GetInstance().Write(L"Warn: [StreamServer] ip %s is not an IPv4 address, ignored", ip.c_str());
        }
    }
}

LaunchUrlResult CSessionContext::ParseLaunchUrl()
{
    LaunchUrlFields fields;
    LaunchUrlResult result = ParseLaunchUrlText(m_commandLine, fields);
    if (result != kLaunchUrlOk)
        return result;
    m_room.m_roomId = fields.m_roomId;
    m_self.m_userName = fields.m_userName;
    // The URL carries a single name, which serves as both user name and shown name.
    m_self.m_nickName = fields.m_userName;
    m_self.m_userId = fields.m_userId;
    m_self.m_role = fields.m_role;
    return kLaunchUrlOk;
}
