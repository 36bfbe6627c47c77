#pragma once
// Records the addresses the program would open in the browser; installs itself for its lifetime.
// Link the test program with xqz_ui.

#include "ui/UrlOpener.h"

#include <vector>

class FakeUrlOpener final : public IUrlOpener
{
public:
    FakeUrlOpener() { FPrevious = SetUrlOpener(this); }
    ~FakeUrlOpener() override { SetUrlOpener(FPrevious); }
    FakeUrlOpener(const FakeUrlOpener &) = delete;
    FakeUrlOpener &operator=(const FakeUrlOpener &) = delete;

    bool OpenUrl(const QUrl &Url) override
    {
        Opened.push_back(Url);
        return Succeed;
    }

    std::vector<QUrl> Opened;
    // What the desktop answers: false as when no browser takes the address.
    bool Succeed = true;

private:
    IUrlOpener *FPrevious = nullptr;
};
