/*
 * Each stream the writer requests is a new memory stream kept here, replacing the last, behind a
 * wrapper the writer owns.
 */
#include "tests/support/MemoryTarget.h"

#include "tests/support/ForwardingOutputStream.h"

void MemoryTarget::attachTo(ContainerWriter& writer, int64_t failAfter) {
    writer.setOutputFactory([this, failAfter](const std::string&) {
        stream = std::make_unique<MemoryOutputStream>(failAfter);
        return std::make_unique<ForwardingOutputStream>(*stream);
    });
}
