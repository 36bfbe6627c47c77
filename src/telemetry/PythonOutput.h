#pragma once
// Where the embedded Python engine's standard output and standard error end up: the text is cut
// into lines, the newest lines are kept (at most MaxLines), and every finished line is handed to
// the sink, which the script editor's output pane installs. A line keeps at most MaxLineBytes bytes
// (cut where a character ends) followed by how many were left out: a script that prints megabytes
// without a line break costs neither the memory nor a pane that lays out one huge line.
//
// Qt-free and Python-free on purpose: the bridge's Python code writes here, the UI reads here.
// Python may print from threads that scripts start, so every member is safe from any thread; the
// sink runs on the writing thread and must hand the line over to the GUI thread itself.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TPythonOutput
{
public:
    static constexpr std::size_t DefaultMaxLines = 100000;
    static constexpr std::size_t MaxLineBytes = 2048;

    explicit TPythonOutput(std::size_t MaxLines = DefaultMaxLines);

    // Called with every finished line, without its line end.
    void SetSink(std::function<void(const std::string &)> Sink);

    // Text as Python writes it: pieces of lines, several lines at once, "\r\n" or "\n" line ends.
    void Write(std::string_view Text);
    // Ends a pending partial line, so that text without a final line end is not lost.
    void Flush();

    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    std::size_t MaxLines() const { return FMaxLines; }
    void Clear();

private:
    void AddLine(std::vector<std::string> &Finished);
    void AppendPartial(std::string_view Piece);
    void Deliver(const std::vector<std::string> &Finished);

    const std::size_t FMaxLines;
    mutable std::mutex FLock;
    std::deque<std::string> FLines;
    std::string FPartial;
    // Bytes of the pending line beyond MaxLineBytes.
    std::size_t FPartialDropped = 0;
    // The last byte written to the pending line, kept or not.
    char FPartialLast = '\0';
    std::function<void(const std::string &)> FSink;
};
