#include "ui/MyWorkerThread.h"

#include <cstdio>
#include <exception>
#include <string>

#include "ui/mainFrame.h"

wxThread::ExitCode MyWorkerThread::Entry() {
    ContainerWriter* container = frame_->GetContainer();
    ContainerWriter::Result result = ContainerWriter::Result::Failed;
    std::string reason;
    try {
        result = container->writeFile();
        if (result == ContainerWriter::Result::Failed) reason = container->lastError();
    } catch (const std::exception& error) {
        // The checks before the job removed any older file, so what stands there is ours.
        std::remove(container->path().c_str());
        result = ContainerWriter::Result::Failed;
        reason = error.what();
    }
    frame_->RecordWriteResult(result, reason);
    frame_->WaitForJobEnd();
    frame_->ReleaseContainer();
    return nullptr;
}
