#pragma once
// The byte patterns that route UDP datagrams to the ten shared-memory slots. Plugins set them
// through utils.SetPattern; choosing a game empties them all once its script has loaded. GUI
// thread only.
//
// A pattern is a list of tokens separated by single spaces; token k stands for datagram byte k.
// A token of at most 3 characters that starts with "$" gives the byte's value in hexadecimal ($1F,
// $a); every other token ("?", "31", "$1FF", the empty token between two spaces) matches any byte.
// A "$" token that is no hexadecimal number ("$", "$G") makes the whole pattern match nothing; it
// is reported once, when the pattern is set.

#include <QByteArray>

// False (nothing changes) for an Id outside 0 to 9.
bool SetUdpPattern(int Id, const QByteArray &Pattern);
QByteArray UdpPattern(int Id);
void ClearUdpPatterns();

// The slot for a datagram: the first pattern (0 to 9) whose byte tokens equal the datagram's
// bytes, compared up to the shorter of the two; 0 when none matches.
int MatchUdpPattern(const QByteArray &Data);
