#pragma once

#include <wx/thread.h>

class mainFrame;

// Runs one encoding job's writeFile away from the window, then destroys the container once the
// window has stopped polling it. The window joins it afterwards, so no part of a worker outlives
// the window.
class MyWorkerThread : public wxThread {
public:
    explicit MyWorkerThread(mainFrame* frame) : wxThread(wxTHREAD_JOINABLE), frame_(frame) {}

protected:
    ExitCode Entry() override;

private:
    mainFrame* frame_;
};
