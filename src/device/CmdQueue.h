#pragma once
// The per-device queue of read requests that wait for the reply to an earlier request.

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

// A read request waiting in a queue.
struct TQueuedCommand
{
    // The 12-byte request report.
    std::array<std::uint8_t, 12> Data{};
    // Bytes to send (always 12).
    std::uint8_t Size = 12;
    // The request's caption for logs and the status line ("RPedalAxes").
    QString Identifier;
    // The request identifier whose reply releases this command.
    std::uint8_t PriorReqID = 255;
};

// A bounded first-in-first-out queue of commands, with a look-up of the identifiers they await.
class TCmdQueue
{
public:
    static constexpr int Capacity = 32;

    // True while a queued command waits for the reply Identifier.
    bool Exists(std::uint8_t Identifier) const;
    // Appends the command at the tail and answers the new count. A full queue keeps what it holds
    // and refuses the command: the answer is then -1 and the caller reports it.
    int Push(const TQueuedCommand &Command);
    // Takes the head command; empty when the queue is empty.
    std::optional<TQueuedCommand> Pop();
    // Takes the first command (from the head) that waits for the reply Identifier, wherever it
    // stands; empty when none does. The others keep their order.
    std::optional<TQueuedCommand> Take(std::uint8_t Identifier);
    // The number of queued commands.
    int Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }

private:
    std::deque<TQueuedCommand> FQueue;
    int FCount = 0;
};
