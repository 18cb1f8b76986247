// The client's one process-wide session object: main window, launch command
// line, room, own user and role, audio/video settings, gateway, the servers
// chosen for the session, language table, pen and a few sizes.
#pragma once

#include "client/core/AvSettingsRecord.h"
#include "client/core/DrawRecords.h"
#include "client/core/LanguageTable.h"
#include "client/core/LaunchUrl.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/RoomInfoRecord.h"
#include "client/core/ServerNodeRecord.h"
#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class CStudentList;

class CSessionContext
{
public:
    // The one context, created on first use; null once it has been destroyed
    // for good (after shutdown no worker can bring it back).
    static CSessionContext* GetInstance();
    // Deletes the context. kClosed: GetInstance answers null from now on;
    // kRecreateOnUse: the next GetInstance makes a fresh one.
    enum class AfterDestroy { kClosed, kRecreateOnUse };
    static void DestroyInstance(AfterDestroy after = AfterDestroy::kClosed);

    // programFolder holds "KiravoM.ini" and "Language/" (the program's folder
    // by default); the configuration is read at once.
    explicit CSessionContext(const std::wstring& programFolder = std::wstring());
    ~CSessionContext();
    CSessionContext(const CSessionContext&) = delete;
    CSessionContext& operator=(const CSessionContext&) = delete;

    std::wstring GetUserName() const { return m_self.m_userName; }
    std::wstring GetNickName() const { return m_self.m_nickName; }
    std::wstring GetGatewayIp() const { return m_gatewayHost; }
    std::wstring GetGatewayIp2() const { return m_gatewayIp2; }
    std::wstring GetRoomName() const { return m_room.m_name; }
    std::wstring GetCommandLine() const { return m_commandLine; }
    AvSettingsRecord GetAvSettings() const { return m_avSettings; }
    CLanguageTable* GetLanguage() const { return m_language.get(); }
    uint8_t GetRole() const { return m_self.m_role; }

    // The configured stream node when its address and port are set, else the
    // one the protocol manager chose.
    ServerNodeRecord GetStreamServerNode() const;

    // 1, 2, 3, ... also across threads.
    int32_t NextSequence();

    // Makes the pen current and saves it through the pen saver, unless it
    // equals the current pen.
    void SetPen(uint32_t colour, int32_t style, int32_t width, int32_t sequence);
    // The store that SetPen saves to (the local store's SavePenInfo).
    void SetPenSaver(std::function<bool(const PenRecord&)> saver) { m_savePen = std::move(saver); }

    // Reads the configuration file; see the .cpp for the rules.
    void LoadConfig();
    void LoadConfig(const std::wstring& iniPath);
    // The command line's launch URL into the room and own record; on failure
    // they stay as they were.
    LaunchUrlResult ParseLaunchUrl();

    // Values read and written directly by the windows and the protocol.
    HWND m_mainWnd = nullptr;
    std::wstring m_commandLine;
    RoomInfoRecord m_room;
    ParticipantRecord m_self; // its role byte is the own role
    AvSettingsRecord m_avSettings;
    std::wstring m_gatewayHost;
    std::wstring m_gatewayIp2;
    int32_t m_gatewayPort = 6789;
    ServerNodeRecord m_regNode;
    ServerNodeRecord m_streamNode;
    ServerNodeRecord m_fileNode;
    int32_t m_videoBitrate = 0; // kbps; 0 = not configured
    PenRecord m_pen;
    int32_t m_smallVideoWidth = 320;
    int32_t m_smallVideoHeight = 240;
    CStudentList* m_roster = nullptr;
    int32_t m_captureWidth = 640;
    int32_t m_captureHeight = 480;
    uint8_t m_roleAtSessionStart = 0;
    ServerNodeRecord m_configuredStreamNode;

private:
    std::wstring m_programFolder;
    std::unique_ptr<CLanguageTable> m_language;
    platform::CriticalSection m_sequenceLock;
    int32_t m_sequence = 0;
    std::function<bool(const PenRecord&)> m_savePen;
};
