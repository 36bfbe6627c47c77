#pragma once
// The numbers of the main window's pages (each page's tag). The device link routes reports and
// picks the device of a command by the page on screen; the Scripting page has none.

enum TPageNumber : int
{
    pgNone = 0,
    pgBase = 1,
    pgHardware = 2,
    pgShifter = 3,
    pgDebug = 4,
    pgHandbrake = 5,
    pgPedal = 6,
    pgAdapter = 7,
};
