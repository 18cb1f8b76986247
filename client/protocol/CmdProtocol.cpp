// The command channel on a TCP socket.
#include "client/protocol/CmdProtocol.h"

#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/protocol/CommandPayloads.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ServerEventDecoder.h"
#include "platform/MessagePost.h"
#include "platform/SocketIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries commands over one TCP connection in both directions. Once ConnectRegServer has stored a
// socket, Run reads frames from it on the receive thread and hands complete commands to
// OnRecvMessage for decoding and posting, while the senders build payloads and pass them through
// SendCommand, which cuts them into frames. The socket values are guarded by m_sockLock, and
// m_sendLock is held across a whole connect or command; where both are needed, m_sendLock is taken
// first. A failed socket is shut down at once but closed later, because another thread may still
// be using its number.
constexpr uint32_t kConnectSliceMs = 50;

} // namespace

CCmdProtocol::CCmdProtocol(CSessionContext* context) : m_context(context), m_clock([] { return GetTickCount(); }) {}

CCmdProtocol::~CCmdProtocol()
{
    Stop();
    // Stop gives up after stopWaitMs, so a slow thread can still be running here. It uses members
    // of this object and must end before they are destroyed.
    if (IsRunning())
        WaitForEnd(platform::Event::kInfinite); // the socket is shut down: the thread is ending
    std::lock_guard guard(m_sockLock);
    CloseSockets();
}

CSessionContext* CCmdProtocol::Context() const
{
    return m_context ? m_context : CSessionContext::GetInstance();
}

uint32_t CCmdProtocol::RoomId() const
{
    CSessionContext* ctx = Context();
    return ctx ? ctx->m_room.m_roomId : 0;
}

void CCmdProtocol::SetRegNode(const ServerNodeRecord& node)
{
    std::lock_guard guard(m_sockLock);
    m_regNode = node;
}

ServerNodeRecord CCmdProtocol::GetRegNode() const
{
    std::lock_guard guard(m_sockLock);
    return m_regNode;
}

// ConnectRegServer and Run both give up while m_stop is set, so after a Stop this has to come
// before the next connect.
void CCmdProtocol::ClearStopFlags()
{
    m_stop = false;
    m_closing = false;
}

bool CCmdProtocol::IsConnected() const
{
    std::lock_guard guard(m_sockLock);
    return m_sock >= 0;
}

void CCmdProtocol::CloseSockets()
{
    if (m_sock >= 0)
        close(m_sock);
    if (m_lostSock >= 0)
        close(m_lostSock);
    m_sock = -1;
    m_lostSock = -1;
}

bool CCmdProtocol::ConnectRegServer()
{
    // The receive thread of an earlier connection ends before its socket goes.
    if (IsRunning()) {
        {
            std::lock_guard guard(m_sockLock);
            if (m_sock >= 0)
                shutdown(m_sock, SHUT_RDWR);
        }
        if (!WaitForEnd(m_timing.stopWaitMs)) {
            CLogFile::GetInstance().Write(L"Error : the receive thread did not end, no new connection");
            return false;
        }
    }
    // Held until the connect finishes, so no command can be using the old socket when it is
    // closed, and senders wait for the outcome.
    std::lock_guard send(m_sendLock);
    ServerNodeRecord node;
    {
        std::lock_guard guard(m_sockLock);
        CloseSockets();
        node = m_regNode;
    }
    // The receive thread has ended by now, so its reassembler can be touched from here. Fragments
    // left from the old connection must not be joined with new ones.
    m_reassembler.Clear();
    if (m_stop)
        return false;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        CLogFile::GetInstance().Write(L"Error : cannot create the command socket, errno=%d", errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is kept in host order and needs swapping; the address is already in network order
    // and is copied as it is.
    addr.sin_port = htons(node.m_port);
    addr.sin_addr.s_addr = node.m_ip;
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (!connected && errno == EINPROGRESS) {
        uint32_t start = m_clock();
        // Stop cannot shut this socket down because it is not in m_sock yet, so the wait runs in
        // 50 ms slices and looks at m_stop between them. The unsigned difference stays right when
        // the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        while (!m_stop && m_clock() - start < m_timing.connectTimeoutMs) {
            pollfd p{fd, POLLOUT, 0};
            int ready = poll(&p, 1, kConnectSliceMs);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0) {
                int err = 0;
                socklen_t len = sizeof(err);
                // A refused connect also makes the socket ready, so only a zero SO_ERROR means it
                // is connected.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                connected = err == 0;
                break;
            }
        }
    }
    if (!connected || m_stop) {
        CLogFile::GetInstance().Write(L"connect RegServer error, ip=%u, port=%d", node.m_ip, node.m_port);
        close(fd);
        return false;
    }
    // Back to blocking mode: ReadExact treats every error but EINTR as a loss, so an EAGAIN from a
    // non-blocking socket would end the connection.
    fcntl(fd, F_SETFL, flags);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::lock_guard guard(m_sockLock);
    m_sock = fd;
    return true;
}

bool CCmdProtocol::SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination)
{
    const size_t count = FragmentCountFor(length);
    if (count == 0) {
        CLogFile::GetInstance().Write(L"Error : command %d of %u bytes is too long to send", type,
                                      static_cast<unsigned>(length));
        return false;
    }
    CSessionContext* ctx = Context();
    CmdFrameHeader header;
    header.m_type = type;
    header.m_fragmentCount = static_cast<uint8_t>(count);
    header.m_senderId = ctx ? ctx->m_self.m_userId : 0;
    header.m_destination = destination;

    std::lock_guard send(m_sendLock);
    int fd;
    {
        // The lock covers only the copy, so Stop can still shut the socket down while a send
        // blocks. Stop and ConnectRegServer close sockets only under m_sendLock, which keeps fd
        // from being closed by them during the loop.
        std::lock_guard guard(m_sockLock);
        fd = m_sock;
        header.m_senderNode = m_regNode.m_id;
    }
    if (fd < 0)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    uint8_t block[kMaxFrameSize];
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * kMaxFramePayload;
        // 3000 bytes go out as 1376, 1376 and 248, numbered 1 to 3. An empty payload makes one
        // frame with n = 0, and the copy is skipped, so payload may then be null.
        const size_t n = std::min(kMaxFramePayload, length - offset);
        header.m_fragmentNo = static_cast<uint8_t>(i + 1);
        header.m_length = static_cast<uint16_t>(n);
        header.Encode(block);
        if (n)
            std::memcpy(block + CmdFrameHeader::kSize, bytes + offset, n);
        if (!platform::SendAll(fd, block, CmdFrameHeader::kSize + n)) {
            OnSocketFailure();
            CLogFile::GetInstance().Write(L"发送数据失败, type= %d", type);
            return false;
        }
    }
    return true;
}

// Sender and receive thread may both report the same loss. The first moves m_sock to m_lostSock,
// and the second finds -1 and posts nothing.
void CCmdProtocol::OnSocketFailure()
{
    bool notify = false;
    {
        std::lock_guard guard(m_sockLock);
        if (m_sock >= 0 && !m_closing) {
            // Wakes the receive thread out of poll or recv when it was a sender that noticed the
            // loss.
            shutdown(m_sock, SHUT_RDWR);
            if (m_lostSock >= 0)
                close(m_lostSock);
            m_lostSock = m_sock;
            m_sock = -1;
            notify = true;
        }
    }
    if (!notify)
        return;
    CSessionContext* ctx = Context();
    if (ctx)
        PostMessageW(ctx->m_mainWnd, WM_CLASSROOM_OFFLINE, 0, 0);
}

void CCmdProtocol::Stop()
{
    m_stop = true;
    // Set before the shutdown, so that the read error it causes in the receive thread is not
    // reported as a lost connection.
    m_closing = true;
    {
        std::lock_guard guard(m_sockLock);
        if (m_sock >= 0)
            shutdown(m_sock, SHUT_RDWR);
    }
    // While the thread still holds the socket it stays open (shut down); it
    // goes at the next connect or in the destructor.
    if (IsCurrentThread() || (IsRunning() && !WaitForEnd(m_timing.stopWaitMs)))
        return;
    // A sender in the middle of a command is let out first; the shutdown above makes its send
    // fail.
    std::lock_guard send(m_sendLock);
    std::lock_guard guard(m_sockLock);
    CloseSockets();
}

bool CCmdProtocol::ReadExact(int fd, uint8_t* out, size_t n)
{
    while (n > 0) {
        ssize_t got = recv(fd, out, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the stream. That counts as failure even after part of the n
        // bytes has arrived, since half a frame is of no use.
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void CCmdProtocol::Run()
{
    int fd;
    {
        std::lock_guard guard(m_sockLock);
        // Read once: this run serves a single connection, and a new one needs the thread started
        // again.
        fd = m_sock;
    }
    if (fd < 0)
        return;
    uint8_t* payload = m_recvBuffer + CmdFrameHeader::kSize;
    auto dispatch = [this](const CmdFrameHeader& h, const uint8_t* data, size_t n) { OnRecvMessage(h, data, n); };
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        // Only a partial message has a deadline; otherwise the thread sleeps
        // until a frame comes or Stop shuts the socket down.
        const int waitMs = m_reassembler.Entries() > 0 ? static_cast<int>(m_timing.waitMs) : -1;
        int ready = poll(&p, 1, waitMs);
        // A quiet interval or an interrupted wait is the moment to give up partial messages that
        // are too old.
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            m_reassembler.Expire(m_clock());
            continue;
        }
        if (ready < 0) {
            OnSocketFailure();
            break;
        }
        CmdFrameHeader header;
        FrameReadResult got =
            ReadCommandFrame([&](uint8_t* out, size_t n) { return ReadExact(fd, out, n); }, header, payload);
        if (got == FrameReadResult::kTooLong)
            CLogFile::GetInstance().Write(L"Error : frame of type %d names %d payload bytes, connection closed",
                                          header.m_type, header.m_length);
        // After an oversized length the payload is still unread and the next frame's start is
        // unknown, so the connection is given up just as for a closed stream.
        if (got != FrameReadResult::kFrame) {
            OnSocketFailure();
            break;
        }
        // A command in one frame skips the reassembler; for the others, Add calls dispatch, so
        // both ways end in OnRecvMessage on this thread.
        if (header.m_fragmentCount == 1)
            OnRecvMessage(header, payload, header.m_length);
        else if (m_reassembler.Add(header, payload, header.m_length, m_clock(), dispatch) ==
                 CFrameReassembler::Result::kDropped)
            CLogFile::GetInstance().Write(L"Error : fragment %d/%d of type %d from %u dropped", header.m_fragmentNo,
                                          header.m_fragmentCount, header.m_type, header.m_senderId);
    }
}

void CCmdProtocol::OnRecvMessage(const CmdFrameHeader& header, const uint8_t* payload, size_t length)
{
    ServerEvent ev;
    std::wstring error;
    switch (DecodeServerEvent(header, payload, length, ev, &error)) {
    case DecodeResult::kIgnore:
        return;
    case DecodeResult::kMalformed:
        CLogFile::GetInstance().Write(L"Error : command %d of %u bytes from %u dropped: %s", header.m_type,
                                      static_cast<unsigned>(length), header.m_senderId, error.c_str());
        return;
    case DecodeResult::kPost:
        if (!error.empty())
            CLogFile::GetInstance().Write(L"Warn: command %d of %u bytes from %u: %s", header.m_type,
                                          static_cast<unsigned>(length), header.m_senderId, error.c_str());
        break;
    }
    // Logged before posting, because after a successful post the record belongs to the main window
    // and may already be gone. The casts rely on the decoder's record type for these two commands.
    if (header.m_type == eType_CountDwon_Notify)
        CLogFile::GetInstance().Write(L"recv eType_CountDwon_Notify, %ld",
                                      static_cast<long>(*static_cast<uint32_t*>(ev.m_record.get())));
    else if (header.m_type == eType_Question_Notify)
        CLogFile::GetInstance().Write(L"**********解析后的消息strQuestion = %s",
                                      static_cast<QuestionRecord*>(ev.m_record.get())->m_question.c_str());
    CSessionContext* ctx = Context();
    if (!ctx)
        return; // the record goes with ev
    // Ownership passes only when the post succeeds; otherwise ev still holds the record and frees
    // it on return.
    if (PostMessageW(ctx->m_mainWnd, ev.m_msg, ev.m_wParam, ev.LParam()))
        (void)ev.m_record.release(); // the main window owns it now
}

bool CCmdProtocol::SendJoinRoom()
{
    CSessionContext* ctx = Context();
    if (!ctx)
        return false;
    std::vector<uint8_t> payload = BuildJoinRecord(ctx->m_room, ctx->m_self, GetRegNode().m_id);
    return SendCommand(eType_JoinRoom_Request, payload.data(), payload.size(), ctx->m_room.m_roomId);
}

bool CCmdProtocol::SendChatMessage(const ChatFontRecord& font, const std::wstring& text)
{
    std::vector<uint8_t> payload = BuildChatRecord(font, text);
    return SendCommand(eType_Chat_Notify, payload.data(), payload.size(), RoomId());
}

bool CCmdProtocol::SendClassState(const RoomInfoRecord& room)
{
    // The room id comes from the session, not from the room argument, and is read once so that
    // payload and destination agree.
    const uint32_t roomId = RoomId();
    std::vector<uint8_t> payload =
        BuildClassState(roomId, static_cast<uint8_t>(room.m_state), static_cast<uint16_t>(room.m_mode));
    return SendCommand(eType_ClassState_Notify, payload.data(), payload.size(), roomId);
}

bool CCmdProtocol::SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points)
{
    const uint32_t roomId = RoomId();
    // A full piece is 24 + 338 * 4 = 1376 bytes, exactly one frame. On a failure the pieces
    // already sent are not taken back.
    for (const auto& payload : SplitPaintObject(head24, points))
        if (!SendCommand(eType_Paint_Notify, payload.data(), payload.size(), roomId))
            return false;
    return true;
}

// The caller must supply 19 readable bytes; no length is passed to check.
bool CCmdProtocol::SendPaintCommand(const uint8_t* command19)
{
    return SendCommand(eType_Paint_Notify, command19, 19, RoomId());
}

bool CCmdProtocol::SendLiveDoc(const LiveDocRecord& record)
{
    // The record's memory is the payload, so changing its layout or size changes the wire format.
    return SendCommand(eType_LiveDoc_Notify, &record, sizeof(record), RoomId());
}
