/*
 * Maps a status to a fixed lowercase word; a value outside the four enumerators reads as "failed".
 */
#include "batch/BatchOutcome.h"

const char* BatchOutcome::statusName(Status status) {
    switch (status) {
        case Status::Finished:
            return "finished";
        case Status::Skipped:
            return "skipped";
        case Status::Failed:
            return "failed";
        case Status::Cancelled:
            return "cancelled";
    }
    return "failed";
}
