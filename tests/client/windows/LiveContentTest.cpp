// Live content between two real clients against the in-process test peer and
// its file server: the teacher uploads a document, the peer converts it into
// a slide package, both clients download and unpack it; the teacher puts it
// live and turns to page 3, and both page views show page 3 (the image path
// and the page's band colour and segment digits in screenshots); then the
// teacher puts the whiteboard live and draws a stroke on board 1, which the
// student's board shows at the same place; a latecomer and a reconnected
// student show what the others show.
#include "testing/krl/KrlWriter.h"

#include "platform/ui/WindowApi.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/DriverRoomTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using windowstest::CDriverProcess;
using windowstest::Member;
using uitest::Near;
using uitest::LoadPicture;
using uitest::Picture;

constexpr uint32_t kRoom = 4343;
constexpr uint32_t kTeacherId = 601;
constexpr uint32_t kStudentId = 602;
constexpr int kLoginMs = 30000;
using windowstest::kDriverStepMs;
constexpr int kTransferMs = 20000;
constexpr int kPages = 5;
// The converted pages' size (the peer's default).
constexpr int kPageWidth = 800;
constexpr int kPageHeight = 600;

RECT ParseRect(const std::string& text)
{
    std::istringstream in(text);
    RECT rc{};
    in >> rc.left >> rc.top >> rc.right >> rc.bottom;
    return rc;
}

// Where the page view draws a page of the converted size: fitted with its
// aspect kept and centred, from the window's client origin; stretched over
// the whole view when the fitted page would be small.
RECT PagePlacement(const RECT& view)
{
    const int cw = view.right - view.left, ch = view.bottom - view.top;
    int width = static_cast<int>(static_cast<double>(ch) * kPageWidth / kPageHeight), height = ch;
    if (width > cw) {
        width = cw;
        height = static_cast<int>(static_cast<double>(cw) * kPageHeight / kPageWidth);
    }
    if (width <= 400 || height <= 200)
        return {0, 0, cw, ch};
    const int x = (cw - width) / 2, y = (ch - height) / 2;
    return {x, y, x + width, y + height};
}

// Checks that a screenshot of the page view window shows `page`: the band in
// the page's colour and the page number's segments lit and dark as drawn.
void ExpectPageShown(const std::string& who, const Picture& shot, const RECT& view, int page)
{
    SCOPED_TRACE(who + " page " + std::to_string(page));
    const RECT at = PagePlacement(view);
    const double sx = static_cast<double>(at.right - at.left) / kPageWidth;
    const double sy = static_cast<double>(at.bottom - at.top) / kPageHeight;
    auto map = [&](int x, int y) { return std::pair<double, double>(at.left + x * sx, at.top + y * sy); };
    const int band = krl::BandHeight(kPageHeight);
    for (int x : {40, kPageWidth / 2 + 200, kPageWidth - 40}) {
        auto [px, py] = map(x, band / 5);
        EXPECT_TRUE(Near(shot.At(px, py), krl::PageColor(page), 24))
            << "band at " << px << "," << py << ": " << std::hex << shot.At(px, py);
    }
    for (const krl::SegmentSpot& s : krl::NumberSpots(page, kPageWidth, kPageHeight)) {
        auto [px, py] = map(s.x, s.y);
        EXPECT_TRUE(Near(shot.At(px, py), s.lit ? krl::kInk : krl::kPaper, 40))
            << (s.lit ? "lit" : "dark") << " segment at " << px << "," << py << ": " << std::hex << shot.At(px, py);
    }
}

class LiveContentTest : public windowstest::DriverRoomTest
{
protected:
    static testpeer::CTestPeer::Options PeerOptions()
    {
        testpeer::CTestPeer::Options options;
        options.serveFiles = true;
        return options;
    }
    LiveContentTest() : DriverRoomTest(kRoom, "LiveContent", PeerOptions()) {}
    void SetUp() override
    {
        platform::ui::EnsureUiApplication(); // fonts for the names on the converted pages
        DriverRoomTest::SetUp();
        if (HasFatalFailure())
            return;
        m_peer.SetConversionPages(kPages);
    }
};

TEST_F(LiveContentTest, DocumentPagesAndWhiteboardStrokesReachTheStudent)
{
    auto teacher = Client("teacher", kTeacherId, 1); // the room's host: role 128
    auto student = Client("student", kStudentId, 4); // the audience: role 1
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("joined", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
    // Both in the room before the class begins.
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128)));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    teacher->Ok("click ClassBeginBtn");
    EXPECT_TRUE(teacher->WaitFor("classstate", "==", "2"));
    EXPECT_TRUE(teacher->WaitFor("visible ClassOverBtn", "==", "1"));
    ASSERT_TRUE(student->WaitFor("classstate", "==", "2"));

    // The teacher uploads; the peer converts the upload under the id the
    // upload got, and the teacher's upload window learns that id.
    const std::string file = m_dir.Write("lesson.pptx", std::string(40000, 'p'));
    teacher->Ok("upload " + file);
    ASSERT_TRUE(m_peer.WaitForConversions(1, kTransferMs));
    const auto documents = m_peer.Documents(kRoom);
    ASSERT_EQ(documents.size(), 1u);
    const std::string id = std::to_string(documents[0].fileId);
    EXPECT_EQ(documents[0].uploaderId, kTeacherId);
    EXPECT_EQ(documents[0].name, "lesson.pptx");
    EXPECT_TRUE(teacher->WaitFor("uploaded", "==", id));

    // Both download and unpack it: five pages known, the first current.
    for (CDriverProcess* c : {teacher.get(), student.get()})
        ASSERT_TRUE(c->WaitFor("docpages " + id, "==", "0 5 1", kTransferMs));

    // The teacher puts it live: both show page 1 of it on the main screen.
    teacher->Ok("share doc " + id);
    for (CDriverProcess* c : {teacher.get(), student.get()}) {
        EXPECT_TRUE(c->WaitFor("live", "~", "doc 1 1 " + id + " 1 "));
        EXPECT_TRUE(c->WaitFor("live", "~", "main 2 "));
        EXPECT_TRUE(c->WaitFor("docview", "~", id + " 1/5 "));
    }

    // The teacher turns to page 3 with the page buttons; both follow.
    teacher->Ok("click DocLive/NextBtn");
    EXPECT_TRUE(teacher->WaitFor("docview", "~", id + " 2/5 "));
    teacher->Ok("click DocLive/NextBtn");
    for (CDriverProcess* c : {teacher.get(), student.get()}) {
        EXPECT_TRUE(c->WaitFor("live", "~", "doc 1 3 " + id + " 1 "));
        ASSERT_TRUE(c->WaitFor("docview", "~", id + " 3/5 "));
        const std::string view = c->Ok("docview");
        EXPECT_NE(view.find(id + "_p/Slide3.jpg"), std::string::npos) << view;
    }

    // Pixels of page 3 in both page views once the cross-fade has run out.
    usleep(1200 * 1000);
    const std::string out = KIRAVO_TEST_OUTPUT;
    for (auto [who, c] : {std::pair{"teacher", teacher.get()}, std::pair{"student", student.get()}}) {
        const std::string page = out + "/LiveContent_" + who + "_page.png";
        c->Ok("shot " + page + " DocLive");
        c->Ok("shot " + out + "/LiveContent_" + who + "_doc.png");
        ExpectPageShown(who, LoadPicture(page), ParseRect(c->Ok("rect DocLive/ImageView")), 3);
    }

    // The whiteboard goes live in the document's place.
    teacher->Ok("share wb");
    for (CDriverProcess* c : {teacher.get(), student.get()}) {
        EXPECT_TRUE(c->WaitFor("live", "~", "doc 0 "));
        EXPECT_TRUE(c->WaitFor("live", "~", " main 3 "));
        EXPECT_TRUE(c->WaitFor("visible WhiteboardLive/Wb1", "==", "1"));
    }

    // The teacher draws an angle on board 1: across, then down.
    const RECT board = ParseRect(teacher->Ok("rect WhiteboardLive/Wb1"));
    const int w = board.right - board.left, h = board.bottom - board.top;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    std::string drag = "drag WhiteboardLive/Wb1";
    for (int i = 0; i <= 10; ++i)
        drag += " " + std::to_string(w / 5 + i * w * 2 / 50) + " " + std::to_string(h * 3 / 10);
    for (int i = 1; i <= 10; ++i)
        drag += " " + std::to_string(w * 3 / 5) + " " + std::to_string(h * 3 / 10 + i * h * 4 / 100);
    teacher->Ok(drag);

    // Spots on each leg of the stroke and one away from it, in the teacher's
    // window. The student's board draws the stroke at the same fractions of
    // its own board, give or take the pixel that the wire's whole pixels of
    // the teacher's board cut off.
    const RECT studentBoard = ParseRect(student->Ok("rect WhiteboardLive/Wb1"));
    struct Spot
    {
        int x, y;
        bool upright; // on the leg that runs down: look across it sideways
        bool inked;
    };
    const Spot spots[] = {{board.left + w * 2 / 5, board.top + h * 3 / 10, false, true},
                          {board.left + w * 3 / 5, board.top + h / 2, true, true},
                          {board.left + w * 2 / 5, board.top + h / 2, false, false}};
    auto place = [&](const Spot& s, bool student) {
        if (!student)
            return POINT{s.x, s.y};
        const double fx = static_cast<double>(s.x) / w, fy = static_cast<double>(s.y) / h;
        return POINT{static_cast<int>(fx * (studentBoard.right - studentBoard.left)),
                     static_cast<int>(fy * (studentBoard.bottom - studentBoard.top))};
    };
    // Whether a pixel within three of the spot, across its leg, is not paper.
    auto inkNear = [](const auto& pixelAt, POINT p, bool upright, uint32_t paper) {
        for (int d = -3; d <= 3; ++d)
            if (!Near(pixelAt(p.x + (upright ? d : 0), p.y + (upright ? 0 : d)), paper, 60))
                return true;
        return false;
    };
    auto livePixel = [](CDriverProcess& c) {
        return [&c](int x, int y) {
            return static_cast<uint32_t>(
                std::strtoul(c.Ok("pixel WhiteboardLive " + std::to_string(x) + " " + std::to_string(y)).c_str(),
                             nullptr, 16));
        };
    };
    const uint32_t paper = livePixel(*teacher)(spots[2].x, spots[2].y);
    EXPECT_TRUE(inkNear(livePixel(*teacher), place(spots[0], false), false, paper));
    // The student's board gets the stroke.
    bool arrived = false;
    for (int waited = 0; waited < kDriverStepMs && !arrived; waited += 100) {
        arrived = inkNear(livePixel(*student), place(spots[0], true), false, paper);
        if (!arrived)
            usleep(100 * 1000);
    }
    EXPECT_TRUE(arrived) << "no stroke on the student's board";

    for (auto [who, c] : {std::pair{"teacher", teacher.get()}, std::pair{"student", student.get()}}) {
        SCOPED_TRACE(who);
        const std::string path = out + "/LiveContent_" + who + "_board.png";
        c->Ok("shot " + path + " WhiteboardLive");
        c->Ok("shot " + out + "/LiveContent_" + who + "_wb.png");
        const Picture shot = LoadPicture(path);
        auto at = [&shot](int x, int y) { return shot.At(x, y); };
        for (const Spot& s : spots) {
            const POINT p = place(s, c == student.get());
            EXPECT_EQ(inkNear(at, p, s.upright, paper), s.inked) << p.x << "," << p.y;
        }
    }

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->Quit());
}

// The teacher replaces the live document with the whiteboard, which sends only
// the whiteboard's stretch. A latecomer and a student whose connection dropped
// are given the room's live state at their join: both show the whiteboard, as
// the others do, and the document is live for no one.
TEST_F(LiveContentTest, ALatecomerAndAReconnectedStudentShowWhatTheOthersShow)
{
    auto teacher = Client("teacher", kTeacherId, 1);
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("visible ApplyMicBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    teacher->Ok("click ClassBeginBtn");
    ASSERT_TRUE(student->WaitFor("classstate", "==", "2"));

    const std::string file = m_dir.Write("lesson.pptx", std::string(30000, 'q'));
    teacher->Ok("upload " + file);
    ASSERT_TRUE(m_peer.WaitForConversions(1, kTransferMs));
    const std::string id = std::to_string(m_peer.Documents(kRoom).at(0).fileId);
    for (CDriverProcess* c : {teacher.get(), student.get()})
        ASSERT_TRUE(c->WaitFor("docpages " + id, "==", "0 5 1", kTransferMs));
    teacher->Ok("share doc " + id);
    for (CDriverProcess* c : {teacher.get(), student.get()})
        ASSERT_TRUE(c->WaitFor("live", "~", " main 2 "));
    teacher->Ok("share wb");
    for (CDriverProcess* c : {teacher.get(), student.get()})
        ASSERT_TRUE(c->WaitFor("live", "~", " main 3 "));

    // What everyone shows: the whiteboard on the main screen, no live document.
    auto expectWhiteboard = [](CDriverProcess* c, const char* who) {
        SCOPED_TRACE(who);
        EXPECT_TRUE(c->WaitFor("live", "~", " main 3 "));
        EXPECT_TRUE(c->WaitFor("live", "~", "doc 0 "));
        EXPECT_TRUE(c->WaitFor("visible WhiteboardLive/Wb1", "==", "1"));
        EXPECT_EQ(c->Ok("hosted MainScreenCtner"), "1");
    };

    auto late = Client("latecomer", kStudentId + 1, 4);
    ASSERT_TRUE(late->Started());
    ASSERT_TRUE(late->WaitFor("visible ApplyMicBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(late->WaitFor("classstate", "==", "2"));
    expectWhiteboard(late.get(), "latecomer");

    // The student's connection drops; the client comes back by itself.
    ASSERT_TRUE(m_peer.CloseUser(kStudentId));
    ASSERT_TRUE(student->WaitFor("enabled InputEdit", "==", "0", kLoginMs));
    ASSERT_TRUE(student->WaitFor("enabled InputEdit", "==", "1", kLoginMs));
    expectWhiteboard(student.get(), "reconnected");
    expectWhiteboard(teacher.get(), "teacher");
}

} // namespace
