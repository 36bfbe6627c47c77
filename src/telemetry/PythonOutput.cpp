#include "telemetry/PythonOutput.h"

#include <utility>

TPythonOutput::TPythonOutput(std::size_t MaxLines) : FMaxLines(MaxLines == 0 ? 1 : MaxLines) {}

void TPythonOutput::SetSink(std::function<void(const std::string &)> Sink)
{
    std::lock_guard lock(FLock);
    FSink = std::move(Sink);
}

void TPythonOutput::AddLine(std::string Line, std::vector<std::string> &Finished)
{
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    FLines.push_back(Line);
    while (FLines.size() > FMaxLines)
        FLines.pop_front();
    Finished.push_back(std::move(Line));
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
                FPartial.append(Text.substr(start));
                break;
            }
            FPartial.append(Text.substr(start, end - start));
            AddLine(std::exchange(FPartial, {}), finished);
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
        if (FPartial.empty())
            return;
        AddLine(std::exchange(FPartial, {}), finished);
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
}
