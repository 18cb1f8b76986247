// Language table: file format cases.
#include "client/core/LanguageTable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct LanguageCase
{
    const char* note;
    std::string file;
    std::map<int, std::wstring> expected;
};

// The text as UTF-16 with a byte-order mark, as a Windows editor saves it.
std::string Utf16WithMark(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? std::string {hi, lo} : std::string {lo, hi};
    }
    return bytes;
}

TEST(LanguageTable, ReadsTableOfFiles)
{
    const std::string longText(1000, 'x');
    const LanguageCase cases[] = {
        {"plain and blanks", "1=One\n  2  =   Two words  \r\n", {{1, L"One"}, {2, L"Two words"}}},
        {"byte-order mark", "\xEF\xBB\xBF" "5=Five\n", {{5, L"Five"}}},
        {"blank lines and lines without =", "\n\nno equals here\n3=Three\n", {{3, L"Three"}}},
        {"letters as id read as 0", "abc=Zero\n", {{0, L"Zero"}}},
        {"duplicate id: last wins", "5=first\n5=second\n", {{5, L"second"}}},
        {"further = kept in the text", "7=a=b=c\n", {{7, L"a=b=c"}}},
        {"CJK text", "52=您已经启动了程序\n", {{52, L"您已经启动了程序"}}},
        {"empty text", "9=\n", {{9, L""}}},
        // A bad byte costs one character, not the text.
        {"invalid UTF-8 byte", "6=caf\xE9 au lait\n7=ok\n", {{6, L"caf\xFFFD au lait"}, {7, L"ok"}}},
        {"UTF-16 little-endian with a mark", Utf16WithMark(u"47=课堂\r\n52=Already \U0001F600\r\n", false),
         {{47, L"课堂"}, {52, L"Already \U0001F600"}}},
        {"UTF-16 big-endian with a mark", Utf16WithMark(u"1=One\n2 = Zwei \n", true), {{1, L"One"}, {2, L"Zwei"}}},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.note);
        testsupport::TempDir dir;
        dir.Write("English", c.file);
        CLanguageTable table(dir.WPath());
        table.SetType(1);
        table.Load();
        EXPECT_EQ(c.expected.size(), table.GetCount());
        for (const auto& [id, text] : c.expected)
            EXPECT_EQ(text, table.GetText(id)) << "id " << id;
        EXPECT_EQ(L"", table.GetText(12345));
    }
}

TEST(LanguageTable, LongLinesAreReadWhole)
{
    testsupport::TempDir dir;
    std::string text(1000, 'x');
    text += "END";
    dir.Write("SimpleChinese", "4=" + text + "\n5=after\n");
    CLanguageTable table(dir.WPath());
    EXPECT_EQ(std::wstring(text.begin(), text.end()), table.GetText(4));
    EXPECT_EQ(L"after", table.GetText(5));
    EXPECT_EQ(2u, table.GetCount());
}

TEST(LanguageTable, FileTypesAndMissingFiles)
{
    const std::pair<int, const wchar_t*> names[] = {{0, L"SimpleChinese"}, {1, L"English"}, {2, L"Japanese"},
                                                    {3, L"Korean"},        {4, L"German"},  {5, L"French"},
                                                    {6, L"SimpleChinese"}, {7, L"SimpleChinese"}, {-1, L"SimpleChinese"}};
    for (auto [type, name] : names)
        EXPECT_STREQ(name, CLanguageTable::FileNameOfType(type)) << type;

    testsupport::TempDir dir;
    dir.Write("SimpleChinese", "1=zh\n");
    CLanguageTable table(dir.WPath());
    EXPECT_EQ(L"zh", table.GetText(1));
    table.SetType(2); // no Japanese file: the texts stay
    table.Load();
    EXPECT_EQ(L"zh", table.GetText(1));

    dir.Write("Korean", "only lines\nwithout equals\n"); // opened: the old texts are gone
    table.SetType(3);
    table.Load();
    EXPECT_EQ(0u, table.GetCount());
}

TEST(LanguageTable, ShippedFilesHaveTheSameIds)
{
    // The six files beside the source tree must offer the same ids.
    const std::string root = std::string(KIRAVO_SOURCE_DIR) + "/Language/";
    std::wstring folder(root.begin(), root.end());
    CLanguageTable reference(folder);
    reference.SetType(1);
    reference.Load();
    ASSERT_GT(reference.GetCount(), 20u);
    EXPECT_FALSE(reference.GetText(47).empty());
    EXPECT_FALSE(reference.GetText(52).empty());
    for (int type = 0; type <= 5; ++type) {
        CLanguageTable table(folder);
        table.SetType(type);
        table.Load();
        EXPECT_EQ(reference.GetCount(), table.GetCount()) << CLanguageTable::FileNameOfType(type);
        for (int id = 0; id < 200; ++id)
            EXPECT_EQ(reference.GetText(id).empty(), table.GetText(id).empty())
                << CLanguageTable::FileNameOfType(type) << " id " << id;
    }
}

TEST(LanguageTable, CountsTakeTheWordTheirNumberNeedsInEachShippedFile)
{
    const std::string root = std::string(KIRAVO_SOURCE_DIR) + "/Language/";
    const std::wstring folder(root.begin(), root.end());
    constexpr int kParticipant = 87, kParticipants = 3;
    const struct
    {
        int type;
        int count;
        const wchar_t* text;
    } cases[] = {
        {1, 0, L"0 participants"}, {1, 1, L"1 participant"},  {1, 2, L"2 participants"},
        {5, 0, L"0 participant"},  {5, 1, L"1 participant"},  {5, 2, L"2 participants"}, // French: none is singular
        {4, 1, L"1 Teilnehmer"},   {4, 7, L"7 Teilnehmer"},   {0, 1, L"1 人"},
        {0, 12, L"12 人"},         {3, 1, L"1 명"},           {2, 3, L"3 人"},
    };
    for (const auto& c : cases) {
        CLanguageTable table(folder);
        table.SetType(c.type);
        table.Load();
        EXPECT_EQ(table.GetCountText(c.count, kParticipant, kParticipants), c.text)
            << CLanguageTable::FileNameOfType(c.type) << " " << c.count;
    }
    // A table without the singular falls back to the plural word.
    testsupport::TempDir dir;
    dir.Write("English", "3=participants\n");
    CLanguageTable partial(dir.WPath());
    partial.SetType(1);
    partial.Load();
    EXPECT_EQ(partial.GetCountText(1, kParticipant, kParticipants), L"1 participants");
}

} // namespace
