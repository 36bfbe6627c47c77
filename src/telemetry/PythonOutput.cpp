/*
 * Cuts written text into lines under one mutex. AppendPartial grows the pending line up to
 * MaxLineBytes and counts the bytes beyond that. AddLine ends the line, marks any cut, keeps it
 * among the newest FMaxLines and collects it for delivery. Write and Flush gather the finished
 * lines inside the lock and hand them to the sink only after releasing it.
 */
#include "telemetry/PythonOutput.h"

#include <utility>

// A limit of 0 becomes 1, so the newest line is always kept.
TPythonOutput::TPythonOutput(std::size_t MaxLines) : FMaxLines(MaxLines == 0 ? 1 : MaxLines) {}

void TPythonOutput::SetSink(std::function<void(const std::string &)> Sink)
{
    std::lock_guard lock(FLock);
    FSink = std::move(Sink);
}

void TPythonOutput::AppendPartial(std::string_view Piece)
{
    // Example: with 2000 bytes pending and a 100-byte piece, 48 bytes are kept and 52 are counted
    // as dropped.
    const std::size_t room = FPartial.size() < MaxLineBytes ? MaxLineBytes - FPartial.size() : 0;
    FPartial.append(Piece.substr(0, room));
    if (Piece.size() > room)
        FPartialDropped += Piece.size() - room;
    if (!Piece.empty())
        FPartialLast = Piece.back();
}

void TPythonOutput::AddLine(std::vector<std::string> &Finished)
{
    std::string line = std::exchange(FPartial, {});
    std::size_t dropped = std::exchange(FPartialDropped, 0);
    // The "\r" of a "\r\n" line end is no part of the line, kept or not.
    if (std::exchange(FPartialLast, '\0') == '\r') {
        if (dropped > 0)
            --dropped;
        else
            line.pop_back();
    }
    if (dropped > 0) {
        // Cut where a character ends: a sequence the cap split goes with the rest.
        std::size_t cut = line.size();
        std::size_t start = cut;
        // Steps back over UTF-8 continuation bytes (10xxxxxx). If the line ends after two bytes of
        // a three-byte character, the lead says 3 but only 2 are present, so cut moves before the
        // lead.
        while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const auto lead = static_cast<unsigned char>(line[start - 1]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (cut - (start - 1) < length)
                cut = start - 1;
        }
        // Example: 52 dropped bytes plus 2 bytes of a split character give "[54 bytes left out]".
        const std::size_t left = dropped + (line.size() - cut);
        line.resize(cut);
        line += " [" + std::to_string(left) + " bytes left out]";
    }
    FLines.push_back(line);
    while (FLines.size() > FMaxLines)
        FLines.pop_front();
    Finished.push_back(std::move(line));
}

void TPythonOutput::Write(std::string_view Text)
{
    std::vector<std::string> finished;
    {
        std::lock_guard lock(FLock);
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = Text.find('\n', start);
            if (end == std::string_view::npos) {
                AppendPartial(Text.substr(start));
                break;
            }
            AppendPartial(Text.substr(start, end - start));
            AddLine(finished);
            start = end + 1;
        }
    }
    Deliver(finished);
}

void TPythonOutput::Flush()
{
    std::vector<std::string> finished;
    {
        std::lock_guard lock(FLock);
        // With nothing pending, Flush adds no empty line.
        if (FPartial.empty() && FPartialDropped == 0)
            return;
        AddLine(finished);
    }
    Deliver(finished);
}

void TPythonOutput::Deliver(const std::vector<std::string> &Finished)
{
    if (Finished.empty())
        return;
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard lock(FLock);
        sink = FSink;
    }
    // Outside the lock: a sink that writes back (or logs through Python) must not deadlock.
    if (sink)
        for (const std::string &line : Finished)
            sink(line);
}

std::vector<std::string> TPythonOutput::Lines() const
{
    std::lock_guard lock(FLock);
    return {FLines.begin(), FLines.end()};
}

std::size_t TPythonOutput::LineCount() const
{
    std::lock_guard lock(FLock);
    return FLines.size();
}

void TPythonOutput::Clear()
{
    std::lock_guard lock(FLock);
    FLines.clear();
    FPartial.clear();
    FPartialDropped = 0;
    FPartialLast = '\0';
}
