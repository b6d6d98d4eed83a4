#pragma once

// Registration of extra source formats with the decoding layer for the program's lifetime. The
// layer reads every offered source format itself, so both calls have nothing to do; the window
// still makes them at start-up and when it closes, so a layer that needs them has its place.
namespace CompanionFilters {

void registerCompanionFilters();
void unregisterCompanionFilters();

}  // namespace CompanionFilters
