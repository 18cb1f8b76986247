// CProtocolLink: the main window's commands through the protocol manager.
#include "client/classroom/ClassroomLink.h"

#include "client/protocol/ProtocolMgr.h"

// Hands the main window's requests on to a protocol manager and holds nothing but the pointer to
// it. Each request first asks Manager() for the target. Class state, plain commands, live
// documents and chat lines then need the manager's command channel, which can be null; the other
// requests go to the manager itself. Results are passed back as they come, with no retry or queue
// here.
CProtocolLink::CProtocolLink(CProtocolMgr* manager) : m_manager(manager) {}

CProtocolMgr* CProtocolLink::Manager() const
{
    // Resolved at each call rather than in the constructor, so a link built with null does not
    // touch the process-wide manager before its first request.
    return m_manager ? m_manager : CProtocolMgr::GetInstance();
}

void CProtocolLink::ConnectServer(const std::wstring& host, const std::wstring& version, int port)
{
    Manager()->ConnectServer(host, version, port);
}

void CProtocolLink::Stop()
{
    Manager()->Stop();
}

bool CProtocolLink::SendClassState(const RoomInfoRecord& room)
{
    CCmdProtocol* channel = Manager()->GetCmdProtocol();
    // With no channel the && stops before the call: nothing is sent and the caller gets false.
    return channel && channel->SendClassState(room);
}

bool CProtocolLink::SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination)
{
    CCmdProtocol* channel = Manager()->GetCmdProtocol();
    return channel && channel->SendCommand(type, payload, length, destination);
}

bool CProtocolLink::SendChangeRole(uint32_t userId, uint8_t role)
{
    return Manager()->SendChangeRole(userId, role);
}

bool CProtocolLink::SendKickOff(uint32_t userId)
{
    return Manager()->SendKickOff(userId);
}

bool CProtocolLink::SendLiveDoc(const LiveDocRecord& record)
{
    CCmdProtocol* channel = Manager()->GetCmdProtocol();
    return channel && channel->SendLiveDoc(record);
}

bool CProtocolLink::SendLiveWB(const LiveWBRecord& record)
{
    return Manager()->SendLiveWB(record);
}

bool CProtocolLink::SendLiveCamera(const LiveCameraRecord& record)
{
    return Manager()->SendLiveCamera(record);
}

bool CProtocolLink::SendLiveScreenShare(bool on)
{
    // The manager takes a number here, so true goes out as 1 and false as 0.
    return Manager()->SendLiveScreenShare(on ? 1 : 0);
}

bool CProtocolLink::SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points)
{
    return Manager()->SendPaintObject(head24, points);
}

bool CProtocolLink::SendPaintCommand(const uint8_t* command19)
{
    return Manager()->SendPaintCommand(command19);
}

bool CProtocolLink::SendChatMessage(const ChatFontRecord& font, const std::wstring& text)
{
    CCmdProtocol* channel = Manager()->GetCmdProtocol();
    return channel && channel->SendChatMessage(font, text);
}

int CProtocolLink::GetOtherStreamServer(ServerNodeRecord& out)
{
    return Manager()->GetOtherStreamServer(out);
}
