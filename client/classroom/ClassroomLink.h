// IClassroomLink: what the main window asks of the protocol layer (login,
// stop, and the commands it sends). CProtocolLink forwards to the process's
// CProtocolMgr; tests put a recorder in its place.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/RoomInfoRecord.h"
#include "client/core/ServerNodeRecord.h"
#include "client/protocol/ProtocolRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CProtocolMgr;

class IClassroomLink
{
public:
    virtual ~IClassroomLink() = default;
    virtual void ConnectServer(const std::wstring& host, const std::wstring& version, int port) = 0;
    virtual void Stop() = 0;
    // Command 811 with the room record.
    virtual bool SendClassState(const RoomInfoRecord& room) = 0;
    // Any command to a destination (room id or user id).
    virtual bool SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination) = 0;
    virtual bool SendChangeRole(uint32_t userId, uint8_t role) = 0;
    virtual bool SendKickOff(uint32_t userId) = 0;
    // The live commands 820 to 823 to the room (a link that cannot send
    // them answers false).
    virtual bool SendLiveDoc(const LiveDocRecord&) { return false; }
    virtual bool SendLiveWB(const LiveWBRecord&) { return false; }
    virtual bool SendLiveCamera(const LiveCameraRecord&) { return false; }
    virtual bool SendLiveScreenShare(bool) { return false; }
    // Annotations (818): a 24-byte stroke head with its points (cut into
    // commands of at most 338 points by the channel), or a 19-byte page command.
    virtual bool SendPaintObject(const uint8_t*, const std::vector<PaintPoint>&) { return false; }
    virtual bool SendPaintCommand(const uint8_t*) { return false; }
    // A chat line (808) with its font to the room.
    virtual bool SendChatMessage(const ChatFontRecord&, const std::wstring&) { return false; }
    // Another stream server than the session's: 1 with `out` filled, 0 none.
    virtual int GetOtherStreamServer(ServerNodeRecord& out)
    {
        (void)out;
        return 0;
    }
};

class CProtocolLink : public IClassroomLink
{
public:
    // manager: null means CProtocolMgr::GetInstance().
    explicit CProtocolLink(CProtocolMgr* manager = nullptr);

    void ConnectServer(const std::wstring& host, const std::wstring& version, int port) override;
    void Stop() override;
    bool SendClassState(const RoomInfoRecord& room) override;
    bool SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination) override;
    bool SendChangeRole(uint32_t userId, uint8_t role) override;
    bool SendKickOff(uint32_t userId) override;
    bool SendLiveDoc(const LiveDocRecord& record) override;
    bool SendLiveWB(const LiveWBRecord& record) override;
    bool SendLiveCamera(const LiveCameraRecord& record) override;
    bool SendLiveScreenShare(bool on) override;
    bool SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points) override;
    bool SendPaintCommand(const uint8_t* command19) override;
    bool SendChatMessage(const ChatFontRecord& font, const std::wstring& text) override;
    int GetOtherStreamServer(ServerNodeRecord& out) override;

private:
    CProtocolMgr* Manager() const;
    CProtocolMgr* m_manager;
};
