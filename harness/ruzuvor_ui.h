// The shape of a user-interface layer for the restoration tools; nothing creates or calls it
// yet.
//
// RUzuvorUIInterface is what a front end offers a tool: show a line of text, report progress,
// and ask the user for a file name. RUzuvorConsoleUI is the console front end; it implements
// none of the three yet, so it stays abstract. RUzuvorFLTKUI is the window front end, a class
// of its own outside the interface. None of them holds data or owns anything.
#pragma once

#include <string>

class RUzuvorUIInterface {
public:
    RUzuvorUIInterface() = default;
    virtual ~RUzuvorUIInterface() = default;

    // Shows one message to the user.
    virtual void ShowMessage(const char* text) = 0;
    // Reports how far the current job is, from 0 (started) to 1 (done).
    virtual void ReportProgress(double fraction) = 0;
    // Asks for a file name; true with *path filled when the user gave one.
    virtual bool AskForFile(const char* prompt, std::string* path) = 0;
};

class RUzuvorConsoleUI : public RUzuvorUIInterface {
public:
    RUzuvorConsoleUI() = default;
    ~RUzuvorConsoleUI() override = default;
};

class RUzuvorFLTKUI {
public:
    RUzuvorFLTKUI() = default;
    virtual ~RUzuvorFLTKUI() = default;
};
