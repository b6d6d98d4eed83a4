#pragma once

#include <exception>
#include <new>
#include <string>

// The words for an exception that a thread of the decoding layer caught, for the job's reason.
inline std::string describeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unexpected error";
    }
}
