/*
 * A bounded first-in-first-out queue of read requests. Push appends a command while fewer than 32
 * are held, Pop takes the head, and Take removes the first command that awaits a given reply
 * identifier. After each change FCount is set again from the deque's size, so Count and Empty read
 * it without touching the deque.
 */
#include "device/CmdQueue.h"

#include <algorithm>

bool TCmdQueue::Exists(std::uint8_t Identifier) const
{
    // At most 32 entries: a scan also stays right when two commands await the same reply.
    return std::any_of(FQueue.begin(), FQueue.end(),
                       [Identifier](const TQueuedCommand &c) { return c.PriorReqID == Identifier; });
}

int TCmdQueue::Push(const TQueuedCommand &Command)
{
    // Once 32 commands are held, a 33rd push answers -1 and leaves the queue unchanged.
    if (FCount >= Capacity)
        return -1;
    FQueue.push_back(Command);
    FCount = static_cast<int>(FQueue.size());
    return FCount;
}

std::optional<TQueuedCommand> TCmdQueue::Pop()
{
    if (FQueue.empty())
        return std::nullopt;
    TQueuedCommand head = std::move(FQueue.front());
    FQueue.pop_front();
    FCount = static_cast<int>(FQueue.size());
    return head;
}

std::optional<TQueuedCommand> TCmdQueue::Take(std::uint8_t Identifier)
{
    const auto found = std::find_if(FQueue.begin(), FQueue.end(), [Identifier](const TQueuedCommand &c) {
        return c.PriorReqID == Identifier;
    });
    if (found == FQueue.end())
        return std::nullopt;
    // The command is moved out before erase, because erase invalidates the found iterator.
    TQueuedCommand command = std::move(*found);
    FQueue.erase(found);
    FCount = static_cast<int>(FQueue.size());
    return command;
}
