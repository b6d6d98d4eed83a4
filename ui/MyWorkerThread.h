#pragma once

#include <wx/thread.h>

class mainFrame;

// Runs one encoding job's writeFile away from the window, then hands the container back to the
// window for destruction once the window has stopped polling it. Deletes itself when done.
class MyWorkerThread : public wxThread {
  public:
    explicit MyWorkerThread(mainFrame* frame) : wxThread(wxTHREAD_DETACHED), frame_(frame) {}

  protected:
    ExitCode Entry() override;

  private:
    mainFrame* frame_;
};
