/*
 * Both functions are empty, so calls may repeat in any order.
 */
#include "source/CompanionFilters.h"

namespace CompanionFilters {

void registerCompanionFilters() {}

void unregisterCompanionFilters() {}

}  // namespace CompanionFilters
