// The line store behind the script editor's output pane.
#include "telemetry/PythonOutput.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One table row. Each Writes piece goes to Write in order. Lines is what both the sink and Lines()
// must hold afterwards, so text after the last line end is expected in neither.
struct TOutputCase
{
    const char *Name;
    std::vector<std::string> Writes;
    std::vector<std::string> Lines; // finished lines, in order
};

// gtest prints a failing case by its name through this overload, not as vectors that can hold
// thousands of bytes.
void PrintTo(const TOutputCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class PythonOutputLines : public ::testing::TestWithParam<TOutputCase>
{
};

TEST_P(PythonOutputLines, CutsWritesIntoLines)
{
    const TOutputCase &c = GetParam();
    TPythonOutput output;
    std::vector<std::string> sunk;
    // The sink is attached before the first Write, so every line finished during the writes
    // reaches it.
    output.SetSink([&](const std::string &Line) { sunk.push_back(Line); });
    for (const std::string &piece : c.Writes)
        output.Write(piece);
    // The sink and the store are checked against the same list because these cases stay far under
    // the kept-line cap.
    EXPECT_EQ(sunk, c.Lines);
    EXPECT_EQ(output.Lines(), c.Lines);
}

// Worked numbers for the capped cases. In LongLine, 5000 minus 2048 leaves 2952 bytes out, and the
// "\r" before "\n" is not counted. In LongLineInPieces, 2000 + 100 = 2100 bytes, so 48 "b" are
// kept and 52 are left out. In CutWhereACharacterEnds, byte 2048 falls inside C3 A9, so the cut
// moves back to 2047 and drops 2 + 2 = 4 bytes. In ExactlyTheCap, a "\r" ending one write still
// joins the "\n" that starts the next.
INSTANTIATE_TEST_SUITE_P(
    Writes, PythonOutputLines,
    ::testing::Values(TOutputCase{"OneLine", {"hello\n"}, {"hello"}},
                      // print() writes the text and the line end separately.
                      TOutputCase{"PrintPieces", {"a", " ", "b", "\n"}, {"a b"}},
                      TOutputCase{"SeveralAtOnce", {"one\ntwo\nthree"}, {"one", "two"}},
                      TOutputCase{"CrLf", {"dos\r\n", "unix\n"}, {"dos", "unix"}},
                      TOutputCase{"EmptyLines", {"\n\nx\n"}, {"", "", "x"}},
                      TOutputCase{"NoLineEnd", {"pending"}, {}},
                      // A line keeps 2048 bytes and says how many it lost.
                      TOutputCase{"LongLine",
                                  {std::string(5000, 'a') + "\r\nnext\n"},
                                  {std::string(2048, 'a') + " [2952 bytes left out]", "next"}},
                      TOutputCase{"LongLineInPieces",
                                  {std::string(2000, 'a'), std::string(100, 'b'), "\n"},
                                  {std::string(2000, 'a') + std::string(48, 'b') + " [52 bytes left out]"}},
                      // "é" (C3 A9) split by the cap goes with the rest.
                      TOutputCase{"CutWhereACharacterEnds",
                                  {std::string(2047, 'a') + "\xC3\xA9" + "bc\n"},
                                  {std::string(2047, 'a') + " [4 bytes left out]"}},
                      TOutputCase{
                          "ExactlyTheCap", {std::string(2048, 'a') + "\r", "\n"}, {std::string(2048, 'a')}}),
    [](const ::testing::TestParamInfo<TOutputCase> &Info) { return std::string(Info.param.Name); });

TEST(PythonOutput, FlushEndsAPendingLineOnce)
{
    TPythonOutput output;
    std::vector<std::string> sunk;
    output.SetSink([&](const std::string &Line) { sunk.push_back(Line); });
    output.Write("last words");
    // The second Flush finds nothing pending and sends nothing more.
    output.Flush();
    output.Flush();
    EXPECT_EQ(sunk, (std::vector<std::string>{"last words"}));
}

TEST(PythonOutput, KeepsOnlyTheNewestLines)
{
    // The constructor argument caps the kept lines at 3, so writing five lines drops "1" and "2".
    TPythonOutput output(3);
    std::vector<std::string> sunk;
    output.SetSink([&](const std::string &Line) { sunk.push_back(Line); });
    output.Write("1\n2\n3\n4\n5\n");
    EXPECT_EQ(output.Lines(), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(output.LineCount(), 3u);
    // The sink saw every line; the cap is on what is kept.
    EXPECT_EQ(sunk.size(), 5u);
}

TEST(PythonOutput, DefaultCapIsOneHundredThousandLines)
{
    TPythonOutput output;
    EXPECT_EQ(output.MaxLines(), 100000u);
    std::string text;
    // Writes 100005 lines, 0 through 100004. The cap of 100000 drops "0" to "4", so the oldest
    // kept line is "5".
    for (int i = 0; i < 100005; ++i)
        text += std::to_string(i) + "\n";
    output.Write(text);
    const std::vector<std::string> lines = output.Lines();
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.front(), "5");
    EXPECT_EQ(lines.back(), "100004");
}

} // namespace
